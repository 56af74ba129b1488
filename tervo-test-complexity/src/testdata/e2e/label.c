#include <stdint.h>
#include <string.h>

static int8_t offset; /* expects its ends and their neighbours */

int set_offset(int value)
{
    if (value >= 100) { /* expects the limit, the value below and both neighbours */
        return -1;
    }
    offset = (int8_t)value;
    return 0;
}

int label_length(const char *label) /* expects NULL and the empty string */
{
    if (label == NULL) {
        return 0;
    }
    return (int)strlen(label);
}
