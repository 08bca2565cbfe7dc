// A small Windows program that the process tests start. Every run first writes the command line
// it was given, whole, to "<its own path>.ran" (through a temporary file and a rename, so a
// reader sees all of it or nothing). Then, by its first argument:
//   exit N         ends with exit code N (0 to 4294967295);
//   sleep MS       ends after MS milliseconds;
//   wait PID FILE  waits for the process PID (WaitForProcessEnd) and then writes FILE;
//   anything else  ends with 0.
#include "platform/process.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "tests/win32/write_whole.h"

int main(int argc, char** argv) {
  zen::test::WriteWhole(zen::ExecutablePath() + ".ran", zen::WideToUtf8(GetCommandLineW()));
  const std::vector<std::string> args = zen::OwnArguments(argc, argv);
  if (args.size() >= 3 && args[1] == "exit") {
    return static_cast<int>(std::strtoul(args[2].c_str(), nullptr, 10));
  }
  if (args.size() >= 3 && args[1] == "sleep") {
    Sleep(static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 10)));
    return 0;
  }
  if (args.size() >= 4 && args[1] == "wait") {
    zen::WaitForProcessEnd(static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 10)));
    zen::test::WriteWhole(args[3], "ended");
  }
  return 0;
}
