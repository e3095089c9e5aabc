// The assertion convention: expression, path, line and function, then abort.
#include <gtest/gtest.h>

#include "Assert.h"

namespace {
void failsAtStoredPlace() { tessel_assert_at(1 == 2, "./cartesian/Cartesian_base", 42); }
// The condition is false but the text is "0", so the expected message shows the text is what gets
// quoted.
void failsWithText() { tessel_assert_text_at(false, "0", "Init", 75); }
} // namespace

TEST(AssertDeathTest, ReportsRealPlace) {
  // The line number is matched as digits only, so moving this check does not break the test.
  EXPECT_DEATH(tessel_assert(2 + 2 == 5),
               "assert_test.cc:[0-9]+: .*Assertion `2 \\+ 2 == 5' failed\\.");
}

TEST(AssertDeathTest, ReportsStoredPlaceAndFunction) {
  EXPECT_DEATH(failsAtStoredPlace(), "\\./cartesian/Cartesian_base:42: void "
                                     ".*failsAtStoredPlace\\(\\): Assertion `1 == 2' failed\\.");
  EXPECT_DEATH(failsWithText(), "Init:75: .*Assertion `0' failed\\.");
}

TEST(Assert, PassingCheckDoesNothing) {
  int n = 0;
  // The increment makes n count evaluations: 1 afterwards means the condition ran exactly once.
  tessel_assert(++n == 1);
  EXPECT_EQ(n, 1);
}
