// For the tests that run netupdate as a process: the program under test, and the mark of a test
// that checks something only the Linux program has. Included by targets made with
// zen_add_gtest(... BLACKBOX ...), which name the Linux program this build made.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/program_under_test.h"

#ifndef ZEN_NETUPDATE_PROGRAM
#error "black-box tests are built with zen_add_gtest(... BLACKBOX ...)"
#endif

namespace zen::test {

// The netupdate program the black-box tests run (see TProgramUnderTest::FromEnvironment).
inline const TProgramUnderTest& Netupdate() {
  static const TProgramUnderTest program =
      TProgramUnderTest::FromEnvironment(ZEN_NETUPDATE_PROGRAM);
  return program;
}

}  // namespace zen::test

// Skips the test, with the reason, when the program under test is the Windows one.
#define ZEN_LINUX_ONLY(reason)                                         \
  do {                                                                 \
    if (::zen::test::Netupdate().IsWindows())                          \
      GTEST_SKIP() << "only the Linux program has this: " << (reason); \
  } while (false)
