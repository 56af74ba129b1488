/*
 * Calls set_level once with 5 and checks nothing about its result.
 */
#include "level.h"

void test_set(void)
{
    set_level(5);
}
