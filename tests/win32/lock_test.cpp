// The single-instance lock on Windows: a named mutex that another process sees.
#include "platform/win32/lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win32/test_child.h"

namespace zen::test {
namespace {

// A name of this test run only, so that parallel runs never meet.
std::string TestLockName() {
  return "Local\\zentrel-lock-test-" + std::to_string(GetCurrentProcessId());
}

int TakeInAnotherProcess(const std::string& name) {
  TTestChild child("lock " + name);
  EXPECT_TRUE(child.Started());
  return child.Wait();
}

TEST(Win32InstanceLock, AnotherProcessIsRefusedWhileHeldAndServedAfter) {
  const std::string name = TestLockName();
  {
    TMutexInstanceLock lock(name);
    ASSERT_EQ(lock.Take(), irFirst);
    EXPECT_EQ(lock.Take(), irFirst) << "taking it again answers at once";
    EXPECT_EQ(TakeInAnotherProcess(name), irRunning);
    EXPECT_EQ(TMutexInstanceLock(name).Take(), irRunning) << "a second lock of this process";
  }
  EXPECT_EQ(TakeInAnotherProcess(name), irFirst);
  EXPECT_EQ(TMutexInstanceLock(name).Take(), irFirst);
}

TEST(Win32InstanceLock, NamesAreTheUsersOwnAndUnusableNamesRunWithoutTheRule) {
  const std::string name = InstanceLockName("Zentrel\\Launcher");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.rfind("Local\\Zentrel_Launcher-S-1-", 0), 0u) << name;
  EXPECT_EQ(TMutexInstanceLock("").Take(), irNoLock);
  // A name that something other than a mutex holds cannot be a lock.
  const std::string taken = TestLockName() + "-event";
  const HANDLE event =
      CreateEventW(nullptr, FALSE, FALSE, std::wstring(taken.begin(), taken.end()).c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(TMutexInstanceLock(taken).Take(), irNoLock);
  CloseHandle(event);
}

}  // namespace
}  // namespace zen::test
