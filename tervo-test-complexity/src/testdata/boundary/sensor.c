/* A small sensor driver: each line below adds one boundary. */
#include <stdint.h>
#include <stddef.h>

#define MAX_SAMPLES 64            /* constant_64 (constant_max): 62, 63, 64, 65 */

static uint8_t level = 0;         /* level (uint8_t): 0, 255 */
static int8_t offset;             /* offset (int8_t): -129, -128, 127, 128 */

int read_sample(const char *name, char *out) /* name, out: NULL and "" */
{
    if (level > 200) {            /* constant_200 (range_check_upper): 198, 199, 200, 201 */
        return -1;
    }
    return offset;
}
