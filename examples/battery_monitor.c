/*
 * Battery monitor: turns raw ADC samples into a state of charge and raises
 * alarms for low charge and over-temperature.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "battery_monitor.h"

#define MAX_CELLS 4
#define MIN_VOLTAGE_MV 3000
#define MAX_VOLTAGE_MV 4200
#define MAX_TEMP_DECI_C 600

/* Module state that every call shares; battery_init resets all of it, and last_fault stays set
   once a call records a fault, until the next init. */
static uint8_t cell_count = 0;
static uint16_t cell_mv[MAX_CELLS];
static int16_t temperature = 0;
static const char *last_fault = NULL;

void battery_init(uint8_t cells)
{
    /* Clamps to the array size, so battery_init(5) keeps 4 cells and indexes 4 and above are then
       rejected. */
    if (cells > MAX_CELLS) {
        cells = MAX_CELLS;
    }
    cell_count = cells;
    memset(cell_mv, 0, sizeof cell_mv);
    temperature = 0;
    last_fault = NULL;
}

int battery_set_cell(uint8_t index, uint16_t millivolts)
{
    if (index >= cell_count) {
        last_fault = "cell index out of range";
        return -1;
    }
    cell_mv[index] = millivolts;
    return 0;
}

void battery_set_temperature(int16_t deci_celsius)
{
    temperature = deci_celsius;
}

uint8_t battery_state_of_charge(void)
{
    uint32_t total = 0;
    uint8_t i;

    if (cell_count == 0) {
        return 0;
    }
    for (i = 0; i < cell_count; i++) {
        total += cell_mv[i];
    }
    /* Integer mean of the cells; four cells of at most 65535 mV cannot overflow the 32-bit total. */
    uint32_t average = total / cell_count;
    if (average <= MIN_VOLTAGE_MV) {
        return 0;
    }
    if (average >= MAX_VOLTAGE_MV) {
        return 100;
    }
    /* Linear between the limits and truncated: 3100 mV gives 100*100/1200 = 8 percent, and 4199 mV
       gives 99. */
    return (uint8_t)(((average - MIN_VOLTAGE_MV) * 100u) / (MAX_VOLTAGE_MV - MIN_VOLTAGE_MV));
}

battery_status_t battery_status(void)
{
    uint8_t soc = battery_state_of_charge();

    /* A recorded fault or having no cells outranks temperature and charge, so the order of these
       checks decides which status wins. */
    if (cell_count == 0 || last_fault != NULL) {
        return BATTERY_FAULT;
    }
    if (temperature > MAX_TEMP_DECI_C) {
        return BATTERY_OVER_TEMP;
    }
    if (soc < 5) {
        return BATTERY_CRITICAL;
    } else if (soc < 20) {
        return BATTERY_LOW;
    }
    return BATTERY_OK;
}

const char *battery_describe(battery_status_t status)
{
    switch (status) {
    case BATTERY_OK:
        return "ok";
    case BATTERY_LOW:
        return "low";
    case BATTERY_CRITICAL:
        return "critical";
    case BATTERY_OVER_TEMP:
        return "over temperature";
    default:
        /* BATTERY_FAULT and any unknown value end here and show the stored fault text when there
           is one. */
        return last_fault != NULL ? last_fault : "fault";
    }
}
