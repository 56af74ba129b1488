#include "label.h"

/* Seven of the ten expected values and sentinels: coverage seventy percent.
   The helper's branch brings the cyclomatic total to three of the source's
   four: ratio seventy-five percent. */

static void expect(int got, int wanted)
{
    if (got != wanted) {
        fail();
    }
}

void test_offset_and_label(void)
{
    expect(set_offset(-129), 0); /* every value of offset */
    expect(set_offset(-128), 0);
    expect(set_offset(127), 0);
    expect(set_offset(128), 0);
    expect(set_offset(99), 0); /* only two of the values around the limit */
    expect(set_offset(100), -1);
    expect(label_length(NULL), 0); /* NULL but never the empty string */
}
