/*
 * Drives set_level around its limit of 10, plus 0 and 255, comparing each result through check.
 */
#include "level.h"

static void check(int value, int expected)
{
    if (set_level(value) != expected) {
        fail();
    }
}

void test_limits(void)
{
    check(8, 0);
    check(9, 0);
    check(10, 0);
    check(11, -1);
    check(0, 0);
    check(255, -1);
}
