/*
 * set_level refuses values above 10 and stores the others; get_level reads them back.
 */
#include <stdint.h>

#define MAX_LEVEL 10

static uint8_t level;

int set_level(int value)
{
    if (value > 10) {
        return -1;
    }
    level = (uint8_t)value;
    return 0;
}

uint8_t get_level(void)
{
    return level;
}
