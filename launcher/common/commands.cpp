/*
 * Gathers the launcher's values from its data file, sets up the update engine and carries out the
 * window's commands through the interfaces passed in. PlayGame and OpenHelpPage report by returned
 * text, where empty means there is nothing to show; RunPlay and RunHelp hand any other text to the
 * host's message box. No state is kept here between calls.
 */
#include "launcher/common/commands.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "launcher/common/data_file.h"
#include "launcher/common/game_launch.h"
#include "launcher/common/window_host.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/shell.h"

namespace zen {

// Every field is a separate read of the file, and a missing key gives its default, or an empty
// list for PublicKeys.
TLauncherSettings ReadLauncherSettings(const std::string& dataFilePath) {
  TLauncherSettings s;
  s.HomePageURL = ReadDataValue(dataFilePath, "HomePage", TLauncherDefaults::HomePage());
  s.PlayCaption = ReadDataValue(dataFilePath, "PlayBtn", TLauncherDefaults::PlayBtn);
  s.UpdateCaption = ReadDataValue(dataFilePath, "UpdateBtn", TLauncherDefaults::UpdateBtn);
  s.GamePath = ReadDataValue(dataFilePath, "Game", TLauncherDefaults::Game);
  s.UpdateURL = ReadDataValue(dataFilePath, "Update", TLauncherDefaults::Update());
  s.PublicKeys = ReadUpdateKeys(dataFilePath);
  return s;
}

void SetStoredEngineSettings(TNetUpdate& engine) {
  engine.FTPPassive = false;
  engine.ExtractCAB = true;
  engine.Port = 21;
  engine.UpdateType = httpUpdate;
  engine.UpdateConnect = nucConnectPromptHangup;
  engine.UpdateUpdate = nuuSilent;
  engine.URL = TLauncherDefaults::Update();
  engine.DateFormat = "dd/mm/yyyy";
  engine.LastURLEntry.Save = true;
  engine.LastURLEntry.Key = "software\\Zentrel";
  engine.LastURLEntry.Section = "LastUpdate";
}

std::string PlayGame(const std::string& gamePath) {
  // Only this check leads to a message; the result of the start below is dropped. The whole string
  // is tested as one file name.
  if (!GameFileExists(gamePath)) return kGameNotAvailable;
  (void)LaunchAndWait(gamePath, SW_SHOWNORMAL);
  return {};
}

void OpenHomePage(IShell* shell, const std::string& address) {
  try {
    if (shell != nullptr) (void)shell->ShellOpen(address);
  } catch (const std::exception&) {
    // Nothing is shown when the page cannot be opened.
  }
}

std::string OpenHelpPage(IShell* shell, const std::string& dataFilePath) {
  const std::string address = ReadDataValue(dataFilePath, "Help", TLauncherDefaults::Help());
  bool opened = false;
  try {
    // A null shell, a false result and a standard exception all end in the same message. The
    // address is read before the try block, so an exception from that read reaches the caller.
    opened = shell != nullptr && shell->ShellOpen(address);
  } catch (const std::exception&) {
    opened = false;
  }
  return opened ? std::string() : std::string(kBrowserNotLaunched);
}

std::string ProgressText(int32_t pos, int32_t size) {
  return std::to_string(pos) + " of " + std::to_string(size);
}

void RunPlay(TWindowHost& host, const std::string& gamePath) {
  const std::string message = PlayGame(gamePath);
  if (!message.empty()) host.ShowMessage(message);
}

void RunHelp(TWindowHost& host, IShell* shell, const std::string& dataFilePath) {
  const std::string message = OpenHelpPage(shell, dataFilePath);
  if (!message.empty()) host.ShowMessage(message);
}

bool AskRestart(IHost& host) {
  // Any answer other than Yes counts as a refusal.
  return host.MessageDlg(kRestartQuestion, mtConfirmation, mbYes + mbNo, 0) == mrYes;
}

void ReportLayout(const std::string& layout, const char* event) {
  const char* target = std::getenv("ZEN_LAUNCHER_REPORT");
  if (target == nullptr || *target == '\0') return;
  const std::string text = layout + event + "\n";
  if (std::string(target) == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Standard output is usually buffered when it goes to a pipe, so the flush lets a reader see
    // each event at once.
    std::fflush(stdout);
  } else {
    // The temporary stream closes at the end of the statement, so each event is handed over before
    // the call returns.
    std::ofstream(target, std::ios::app | std::ios::binary) << text;
  }
}

}  // namespace zen
