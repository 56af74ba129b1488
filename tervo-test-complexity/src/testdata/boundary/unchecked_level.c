/* level's ends, 0 and 255, are the only boundary values here. */
#include <stdint.h>

static uint8_t level;

void set_level(int value)
{
    level = (uint8_t)value;
}
