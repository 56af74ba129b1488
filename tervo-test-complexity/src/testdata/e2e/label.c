#include <stdint.h>
#include <string.h>

static int8_t offset;

int set_offset(int value)
{
    if (value >= 100) {
        return -1;
    }
    offset = (int8_t)value;
    return 0;
}

int label_length(const char *label)
{
    if (label == NULL) {
        return 0;
    }
    return (int)strlen(label);
}
