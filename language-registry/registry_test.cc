#include <gtest/gtest.h>
#include "registry.h"
TEST(Registry, Placeholder) { EXPECT_NE(tervo::registry::language_for_file("a.c"), nullptr); }
