#include "formats/cmdline.h"

namespace zen {
namespace {

bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

std::string Native(const std::string& path, const TProgramLookup& lookup) {
  return lookup.NativePath ? lookup.NativePath(path) : path;
}

// The path of the program that name stands for, or empty when it names no acceptable program.
std::string LocateProgram(const std::string& name, const TProgramLookup& lookup) {
  if (name.empty() || !lookup.IsProgram) {
    return {};
  }
  if (name.find_first_of("/\\") != std::string::npos) {
    std::string path = Native(name, lookup);
    return lookup.IsProgram(path) ? path : std::string();
  }
  for (const std::string& dir : lookup.Directories) {
    if (dir.empty()) {
      continue;
    }
    std::string path = Native(dir, lookup);
    if (path.back() != '/') {
      path += '/';
    }
    path += name;
    if (lookup.IsProgram(path)) {
      return path;
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  // The line ends at a NUL, as the C string it stands for would.
  const std::string line = commandLine.substr(0, commandLine.find('\0'));
  std::vector<std::string> args;
  std::size_t p = 0;
  const std::size_t end = line.size();
  for (;;) {
    for (;;) {
      while (p < end && IsBlank(line[p])) {
        ++p;
      }
      if (p + 1 < end && line[p] == '"' && line[p + 1] == '"') {
        p += 2;
      } else {
        break;
      }
    }
    if (p >= end) {
      break;
    }
    std::string arg;
    while (p < end && !IsBlank(line[p])) {
      if (line[p] == '"') {
        ++p;
        while (p < end && line[p] != '"') {
          arg += line[p++];
        }
        if (p < end) {
          ++p;  // the closing quote
        }
      } else {
        arg += line[p++];
      }
    }
    // Only a lone quote at the very end gives nothing; like "" it is no argument.
    if (!arg.empty()) {
      args.push_back(std::move(arg));
    }
  }
  return args;
}

std::vector<std::string> ResolveCommandLine(const std::string& commandLine,
                                            const TProgramLookup& lookup) {
  const std::string line = commandLine.substr(0, commandLine.find('\0'));
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) {
    ++start;
  }
  if (start < line.size() && line[start] == '"') {
    std::vector<std::string> args = SplitCommandLine(line);
    if (args.empty()) {
      return {};
    }
    std::string program = LocateProgram(args[0], lookup);
    if (program.empty()) {
      return {};
    }
    args[0] = std::move(program);
    return args;
  }
  // Candidates end where a run of blanks begins, and at the end of the line.
  for (std::size_t i = start + 1; i <= line.size(); ++i) {
    if ((i < line.size() && !IsBlank(line[i])) || IsBlank(line[i - 1])) {
      continue;
    }
    std::string program = LocateProgram(line.substr(start, i - start), lookup);
    if (program.empty()) {
      continue;
    }
    std::vector<std::string> args{std::move(program)};
    for (std::string& arg : SplitCommandLine(line.substr(i))) {
      args.push_back(std::move(arg));
    }
    return args;
  }
  return {};
}

}  // namespace zen
