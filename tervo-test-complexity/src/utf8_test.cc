#include <gtest/gtest.h>
#include "utf8.h"
TEST(Utf8, Placeholder) { EXPECT_TRUE(tervo::is_valid_utf8("a")); }
