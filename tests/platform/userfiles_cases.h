// The check a front end makes before it reads a file a person named, as both builds test it
// with the paths of their own system.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/userfiles.h"

namespace zen::test {

struct TReadProblemCase {
  std::string Path;
  std::string Problem;  // the reason in words; empty: readable
  bool Exists;          // as something other than a directory
};

inline void ExpectReadProblems(const std::vector<TReadProblemCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const TStatus readable = CheckFileReadable(c.Path);
    EXPECT_EQ(readable.Ok(), c.Problem.empty());
    EXPECT_EQ(readable.Reason(), c.Problem);
    if (!readable.Ok()) {
      EXPECT_EQ(readable.Context(), "Cannot read \"" + c.Path + "\"");
    }
    EXPECT_EQ(IsExistingNonDirectory(c.Path), c.Exists);
  }
}

}  // namespace zen::test
