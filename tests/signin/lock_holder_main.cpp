// The main() of test programs that hand LockHolder a second copy of themselves: that copy
// holds the device lock and never reaches the tests.
#include <gtest/gtest.h>

#include "tests/signin/operations_support.h"

int main(int argc, char** argv) {
  ops_test::run_lock_holder_if_asked();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
