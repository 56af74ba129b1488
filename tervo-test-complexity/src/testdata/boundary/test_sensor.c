/*
 * Assigns level's ends and offset values, then passes the limit's neighbours to check.
 */
#include "sensor.c"

void test_read_sample(void)
{
    level = 0;
    level = 255;
    offset = -129;
    offset = -128;
    offset = 127;
    check(read_sample(NULL, buf), 199, 200, 0x3F);
}
