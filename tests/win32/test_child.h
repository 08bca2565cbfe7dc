// The helper program of the Windows tests (test_child.exe, built beside them) run as a process
// of its own: what a test needs of another process (a lock holder, a process that ends or one
// that stays).
#pragma once

#include <windows.h>

#include <string>

namespace zen::test {

class TTestChild {
 public:
  // Starts test_child.exe with the arguments (no quoting needed: none has a blank).
  explicit TTestChild(const std::string& arguments);
  ~TTestChild();  // ends the process when it still runs
  TTestChild(const TTestChild&) = delete;
  TTestChild& operator=(const TTestChild&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return id_; }
  // Waits for the end (at most 30 s) and answers the exit code; -1 when it did not end.
  int Wait();

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

}  // namespace zen::test
