/* Unity tests for the battery monitor. */
#include "unity.h"

#include <stdint.h>

#include "battery_monitor.h"

/* Runs before each test, so every test starts with two empty cells, zero temperature and no
   recorded fault. */
void setUp(void)
{
    battery_init(2);
}

void tearDown(void)
{
}

/* Fails the test if either of the two cells from setUp rejects the value. */
static void set_all_cells(uint16_t millivolts)
{
    for (uint8_t i = 0; i < 2; i++) {
        TEST_ASSERT_EQUAL_INT(0, battery_set_cell(i, millivolts));
    }
}

void test_init_clamps_cell_count(void)
{
    battery_init(4);
    TEST_ASSERT_EQUAL_INT(0, battery_set_cell(3, 3700));
    /* Five cells clamp to four, so index 4 is out of range. */
    battery_init(5);
    TEST_ASSERT_EQUAL_INT(-1, battery_set_cell(4, 3700));
}

void test_set_cell_rejects_out_of_range_index(void)
{
    TEST_ASSERT_EQUAL_INT(-1, battery_set_cell(2, 3700));
    /* The rejected index recorded a fault, which outranks the charge. */
    TEST_ASSERT_EQUAL_INT(BATTERY_FAULT, battery_status());
}

void test_state_of_charge_limits(void)
{
    /* Pairs each sample with its expected charge around both limits; 4199 mV truncates to 99 and
       65535 mV clamps to 100. */
    uint16_t samples[] = {0, 2999, 3000, 3001, 4199, 4200, 4201, 65535};
    uint8_t expected[] = {0, 0, 0, 0, 99, 100, 100, 100};

    for (int i = 0; i < 8; i++) {
        set_all_cells(samples[i]);
        TEST_ASSERT_EQUAL_UINT8(expected[i], battery_state_of_charge());
    }
}

void test_status_thresholds(void)
{
    /* 3100 mV gives 8 percent (low) and 3040 mV gives 3 (critical); at 3900 mV the charge of 75
       percent reads OK once the temperature is back at 600, which is not above the limit. */
    set_all_cells(3100);
    TEST_ASSERT_EQUAL_INT(BATTERY_LOW, battery_status());
    set_all_cells(3040);
    TEST_ASSERT_EQUAL_INT(BATTERY_CRITICAL, battery_status());
    set_all_cells(3900);
    battery_set_temperature(601);
    TEST_ASSERT_EQUAL_INT(BATTERY_OVER_TEMP, battery_status());
    battery_set_temperature(600);
    TEST_ASSERT_EQUAL_INT(BATTERY_OK, battery_status());
}

void test_describe(void)
{
    TEST_ASSERT_EQUAL_STRING("ok", battery_describe(BATTERY_OK));
    TEST_ASSERT_EQUAL_STRING("low", battery_describe(BATTERY_LOW));
    TEST_ASSERT_NOT_NULL(battery_describe(BATTERY_FAULT));
}

int main(void)
{
    UNITY_BEGIN();
    RUN_TEST(test_init_clamps_cell_count);
    RUN_TEST(test_set_cell_rejects_out_of_range_index);
    RUN_TEST(test_state_of_charge_limits);
    RUN_TEST(test_status_thresholds);
    RUN_TEST(test_describe);
    return UNITY_END();
}
