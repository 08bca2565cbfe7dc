#include "platform/cmdline.h"

namespace zen {
namespace {

bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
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

}  // namespace zen
