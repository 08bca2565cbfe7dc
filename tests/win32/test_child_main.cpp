// test_child.exe: what the Windows tests ask of another process.
//   test_child exit          ends at once (exit code 0): a process id that is no longer in use
//   test_child wait          stays 60 s (the test ends it): a running process
//   test_child lock NAME     takes the single-instance lock NAME and answers with the result as
//                            its exit code (irFirst, irRunning, irNoLock)
#include <windows.h>

#include <string>

#include "platform/win32/lock.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit") return 0;
  if (mode == "wait") {
    Sleep(60000);
    return 0;
  }
  if (mode == "lock" && argc > 2) return static_cast<int>(zen::TMutexInstanceLock(argv[2]).Take());
  return 100;
}
