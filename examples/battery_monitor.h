/*
 * Declares the battery monitor's calls and status codes for callers that set up cells, feed
 * readings and read back charge and status.
 */
#ifndef BATTERY_MONITOR_H
#define BATTERY_MONITOR_H

#include <stdint.h>

typedef enum {
    BATTERY_OK = 0,
    BATTERY_LOW,
    BATTERY_CRITICAL,
    BATTERY_OVER_TEMP,
    BATTERY_FAULT
} battery_status_t;

void battery_init(uint8_t cells);
int battery_set_cell(uint8_t index, uint16_t millivolts);
void battery_set_temperature(int16_t deci_celsius);
uint8_t battery_state_of_charge(void);
battery_status_t battery_status(void);
const char *battery_describe(battery_status_t status);

#endif
