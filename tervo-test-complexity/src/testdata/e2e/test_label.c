#include "label.h"

static void expect(int got, int wanted)
{
    if (got != wanted) {
        fail();
    }
}

void test_offset_and_label(void)
{
    expect(set_offset(-129), 0);
    expect(set_offset(-128), 0);
    expect(set_offset(127), 0);
    expect(set_offset(128), 0);
    expect(set_offset(99), 0);
    expect(set_offset(100), -1);
    expect(label_length(NULL), 0);
}
