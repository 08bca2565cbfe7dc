// Splitting a command line into program arguments, by the rules of the run-time that the
// system's programs were built with:
// - blanks (every character from 1 to 32: control characters and space) separate arguments;
// - two double quotes together where an argument would begin are skipped like blanks (so ""
//   gives no empty argument);
// - a double quote opens or closes a quoted section, in which blanks belong to the argument;
// - the quotes themselves are dropped; there is no escape character (a backslash is an ordinary
//   character);
// - an argument longer than kMaxArgumentLength characters is kept whole (the run-time cut it at
//   its buffer size; cutting would silently change a path).
// Argument 0 is the program name, split like any other argument.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zen {

constexpr std::size_t kMaxArgumentLength = 4096;

std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace zen
