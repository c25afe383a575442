// The main of every test binary: the test framework's, plus the leak check.
#include <gtest/gtest.h>

#include "tests/leakcheck/leak_check.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qxleak::InstallListener();
  return RUN_ALL_TESTS();
}
