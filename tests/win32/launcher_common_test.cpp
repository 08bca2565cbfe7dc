// The launcher's portable part as the Win32 launcher uses it: the data file beside an
// executable path with backslashes, read through the system's INI reader; and the titles and
// answers of the Win32 launcher's message boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "launcher/common/commands.h"
#include "launcher/common/data_file.h"
#include "tests/support/test_support.h"
#include "winlauncher/message_box.h"

namespace zen {
namespace {

TEST(Win32LauncherData, PathsBesideTheExecutable) {
  struct TCase {
    const char* Executable;
    const char* Directory;
    const char* DataFile;
  };
  const std::vector<TCase> cases = {
      {"C:\\Games\\Quelmar\\ZentrelLoader.exe", "C:\\Games\\Quelmar",
       "C:\\Games\\Quelmar\\ZentrelLoader.dat"},
      {"C:\\ZentrelLoader.exe", "C:\\", "C:\\ZentrelLoader.dat"},
      {"Z:/tmp/install/ZentrelLoader.exe", "Z:/tmp/install", "Z:/tmp/install/ZentrelLoader.dat"},
      {"\\\\server\\share\\ZentrelLoader.exe", "\\\\server\\share",
       "\\\\server\\share\\ZentrelLoader.dat"},
      {"ZentrelLoader.exe", "", "ZentrelLoader.dat"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ExecutableDirectory(c.Executable), c.Directory) << c.Executable;
    EXPECT_EQ(DataFilePathFor(c.Executable), c.DataFile) << c.Executable;
  }
}

TEST(Win32LauncherData, SettingsFromTheSystemsIniReader) {
  test::TTempDir dir;
  const std::string exe = (dir.Path() / "ZentrelLoader.exe").string();
  const std::string data = DataFilePathFor(exe);
  // No file: every default.
  TLauncherSettings s = ReadLauncherSettings(data);
  EXPECT_EQ(s.PlayCaption, "Play Quelmar");
  EXPECT_EQ(s.UpdateCaption, "Update");
  EXPECT_EQ(s.GamePath, "");
  EXPECT_EQ(s.UpdateURL, TLauncherDefaults::Update());
  EXPECT_EQ(s.HomePageURL, TLauncherDefaults::HomePage());
  // Names in any case; a present empty value is empty, not the default.
  test::WriteFile(data,
                  "[ZENTREL]\r\nplaybtn=\r\nUPDATEBTN=Get Updates\r\nGame=quelmar.exe\r\n"
                  "update=http://127.0.0.1/update.ini\r\n");
  s = ReadLauncherSettings(data);
  EXPECT_EQ(s.PlayCaption, "");
  EXPECT_EQ(s.UpdateCaption, "Get Updates");
  EXPECT_EQ(s.GamePath, "quelmar.exe");
  EXPECT_EQ(s.UpdateURL, "http://127.0.0.1/update.ini");
  // Play with a game that is not there says so; a directory is no game either.
  EXPECT_EQ(PlayGame(""), kGameNotAvailable);
  EXPECT_EQ(PlayGame(dir.Path().string()), kGameNotAvailable);
}

TEST(Win32LauncherBoxes, TitlesOfTheKinds) {
  EXPECT_EQ(MessageBoxTitle(mtInformation, "Zentrel"), "Information");
  EXPECT_EQ(MessageBoxTitle(mtConfirmation, "Zentrel"), "Confirm");
  EXPECT_EQ(MessageBoxTitle(mtWarning, "Zentrel"), "Warning");
  EXPECT_EQ(MessageBoxTitle(mtError, "Zentrel"), "Error");
  EXPECT_EQ(MessageBoxTitle(mtCustom, "Zentrel"), "Zentrel");
  EXPECT_EQ(ProgressText(4096, 20480), "4096 of 20480");
  EXPECT_EQ(ProgressText(8192, 0), "8192 of 0");
}

// The answers of the boxes: Enter presses the default button, Esc the cancel one (No, or OK
// where there is no No), the close command gives mrCancel. Another thread finds the box by its
// title and sends it what the player would. Boxes need a display: without one (the suite's
// Wine runs without DISPLAY) the test is skipped; tests/winlauncher runs it on its Xvfb.
TEST(Win32LauncherBoxes, AnswersOfEnterEscAndClose) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  enum TAction { aReturn, aEscape, aClose };
  struct TCase {
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    TAction Action;
    int Result;
  };
  const std::vector<TCase> cases = {
      {mtInformation, mbOK, aReturn, mrOk},
      {mtInformation, mbOK, aEscape, mrOk},
      {mtInformation, mbOK, aClose, mrCancel},
      {mtInformation, mbYes + mbNo, aReturn, mrYes},
      {mtInformation, mbYes + mbNo, aEscape, mrNo},
      {mtInformation, mbYes + mbNo, aClose, mrCancel},
      {mtConfirmation, mbYes + mbNo, aReturn, mrYes},
      {mtConfirmation, mbYes + mbNo, aEscape, mrNo},
      {mtConfirmation, mbYes + mbNo, aClose, mrCancel},
  };
  for (const TCase& c : cases) {
    const std::wstring title = c.Type == mtConfirmation ? L"Confirm" : L"Information";
    std::atomic<bool> answered{false};
    std::thread player([&] {
      for (int i = 0; i < 500 && !answered; ++i) {
        const HWND box = FindWindowW(L"#32770", title.c_str());
        if (box == nullptr) {
          Sleep(10);
          continue;
        }
        const HWND button = GetDlgItem(box, (c.Buttons & mbOK) != 0 ? IDOK : IDYES);
        const WPARAM key = c.Action == aReturn ? VK_RETURN : VK_ESCAPE;
        if (c.Action == aClose) {
          PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
          PostMessageW(button != nullptr ? button : box, WM_KEYDOWN, key, 0);
        }
        answered = true;
      }
    });
    const int result = ShowMessageBox(nullptr, "A question", c.Type, c.Buttons, "Zentrel");
    answered = true;
    player.join();
    EXPECT_EQ(result, c.Result) << "case " << (&c - cases.data());
  }
}

}  // namespace
}  // namespace zen
