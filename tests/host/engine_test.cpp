/*
 * RandomUpTo yields 0 for a bound of 0, whatever it draws.
 */
#include <gtest/gtest.h>
#include "engine/pattern.h"
TEST(Smoke, Builds) { EXPECT_EQ(RandomUpTo(0), 0); }
