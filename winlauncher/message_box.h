// The modal message boxes of the Win32 launcher, on the system's MessageBox: the engine's kinds
// (a notice with OK, questions with Yes and No) with the answers the engine expects of them, and
// the plain message captioned with the application title.
#pragma once

#include <windows.h>

#include <string>

#include "netupdate/host.h"

namespace zen {

// The title of a box of a dialog type: "Information", "Confirm", "Warning", "Error"; a custom
// box takes appTitle.
std::string MessageBoxTitle(TMsgDlgType type, const std::string& appTitle);

// Shows text in a modal box owned by owner (disabled meanwhile; may be null) and returns the
// result of the pressed button. The buttons are Yes and No when both are in the set, otherwise
// OK. Enter presses OK, or Yes; Esc presses No where there is one, otherwise OK; the close
// button and the system's close command (Alt+F4) give mrCancel: MessageBox itself would give
// IDOK for a box with OK alone and would offer no close at all for Yes and No.
int ShowMessageBox(HWND owner, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                   const std::string& appTitle);

// The plain message: no icon, captioned with the application title, OK only (Enter, Esc and the
// close button all press it).
void ShowPlainMessage(HWND owner, const std::string& text, const std::string& appTitle);

}  // namespace zen
