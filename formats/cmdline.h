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
//
// ResolveCommandLine finds the program of a command line the way the system's process start
// does, so that an unquoted path with blanks names its program:
// - a line (after leading blanks) that begins with a double quote is split by SplitCommandLine
//   and argument 0 is the program;
// - otherwise every prefix of the line that ends where a run of blanks begins is tried, shortest
//   first, then the whole line; the first that names an acceptable program is the program, and
//   the rest of the line is split into arguments by SplitCommandLine;
// - a name without '/' and '\\' (a bare name) is looked for in the lookup's directories in
//   their order; any other name passes through the lookup's NativePath and is taken as it
//   stands (relative to the current directory when relative);
// - "acceptable" is the lookup's IsProgram; a name that is not passes on to the next candidate.
// The result is the program's path (native form) followed by the arguments; empty when no
// candidate is acceptable.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zen {

constexpr std::size_t kMaxArgumentLength = 4096;

std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct TProgramLookup {
  // Searched in this order for a bare name; empty entries are passed over.
  std::vector<std::string> Directories;
  // Whether a path (native form) names a file that may be started.
  std::function<bool(const std::string& path)> IsProgram;
  // Turns a name or directory of the line into the system's form (platform/dirs.h NativePath);
  // when empty, names are taken as they stand.
  std::function<std::string(const std::string& path)> NativePath;
};

std::vector<std::string> ResolveCommandLine(const std::string& commandLine,
                                            const TProgramLookup& lookup);

}  // namespace zen
