// What the launcher's window does, apart from drawing: the settings read from the data file at
// creation, the engine's stored settings, and the commands Play, Home Page and Help with their
// messages. Both front ends (the Qt window of launcher/ and the Win32 window of winlauncher/)
// call these, so the two behave alike; each shows the messages in its own boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zen {

class IHost;
class IShell;
class TNetUpdate;
class TWindowHost;

// The plain messages of the window, captioned with the application title.
constexpr const char* kGameNotAvailable = "Quelmar is not yet available on this system";
constexpr const char* kBrowserNotLaunched = "Unabled to launch the default web browser";
// The restart question before the handover to the self-updater.
constexpr const char* kRestartQuestion = "Shutting down application to update executable files ?";
constexpr const char* kHomePageCaption = "Home Page";

// The values the window reads from the data file when it is created, in the order it reads
// them ("HomePage", "PlayBtn", "UpdateBtn", "Game", "Update", "UpdateKey"), each with its default.
struct TLauncherSettings {
  std::string HomePageURL;
  std::string PlayCaption;
  std::string UpdateCaption;
  std::string GamePath;
  std::string UpdateURL;
  std::vector<std::string> PublicKeys;  // "UpdateKey": the key the control file is signed with
};
TLauncherSettings ReadLauncherSettings(const std::string& dataFilePath);

// The settings the window's form stores for its engine (URL: the installation's default, which
// the data file's "Update" replaces at creation). Events are the window's to assign.
void SetStoredEngineSettings(TNetUpdate& engine);

// Play: starts the game of gamePath and waits for it. Returns the message to show, or an empty
// string (the game ran, or it exists but could not be started: nothing is shown then).
std::string PlayGame(const std::string& gamePath);

// Home Page: hands the address to the default handler; the outcome is not looked at.
void OpenHomePage(IShell* shell, const std::string& address);

// Help: reads "Help" from the data file anew and hands it to the default handler. Returns the
// message to show when that failed, or an empty string.
std::string OpenHelpPage(IShell* shell, const std::string& dataFilePath);

// Play and Help as the window runs them: a message of theirs shown in the host's plain box.
void RunPlay(TWindowHost& host, const std::string& gamePath);
void RunHelp(TWindowHost& host, IShell* shell, const std::string& dataFilePath);

// The byte count of the update screen: "4096 of 20480".
std::string ProgressText(int32_t pos, int32_t size);

// The restart question as a confirmation box: true only for Yes.
bool AskRestart(IHost& host);

// Diagnostics: appends a window's layout (its Describe()) and then the event's name on a line of
// its own to the file that ZEN_LAUNCHER_REPORT names, or writes them to the standard output when
// it is "-". Does nothing when the variable is unset or empty.
void ReportLayout(const std::string& layout, const char* event);

}  // namespace zen
