// The network tests' entry: every request may take as long as a test waits for an event (a
// busy machine slows the fake services down), but in the tests of the time-outs themselves,
// which set their own.
#include <gtest/gtest.h>

#include "support/patient_agents.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const tolvenar::test_support::ScopedLeastTimeout patient;
  return RUN_ALL_TESTS();
}
