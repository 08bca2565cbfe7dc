/*
 * Paces message handling, counts how deep commands are nested, and turns boxes and pages away once
 * the end is requested.
 */
#include "launcher/common/window_host.h"

namespace zen {

void TWindowHost::ProcessMessages() {
  if (std::chrono::steady_clock::now() - lastMessages_ < kMessagePace) return;
  ProcessMessagesNow();
}

void TWindowHost::Terminate() {
  terminated_ = true;
  EndWhenIdle();
}

void TWindowHost::RunCommand(const std::function<void()>& command) {
  ++commandDepth_;
  try {
    command();
  } catch (const std::exception& error) {
    // The count drops before the box opens, so InCommand is already false while the error of an
    // outermost command is shown.
    --commandDepth_;
    ShowException(error);
    if (commandDepth_ == 0 && terminated_) EndWhenIdle();
    return;
  }
  --commandDepth_;
  // With two nested commands the inner return leaves a depth of 1 and asks nothing; the outer one
  // reaches 0 and asks.
  if (commandDepth_ == 0 && terminated_) EndWhenIdle();
}

int TWindowHost::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int /*helpContext*/) {
  if (terminated_) return mrCancel;
  return ShowBox(text, type, buttons);
}

bool TWindowHost::ShowHTMLDialog(const std::string& url) {
  if (terminated_) return true;
  return ShowPage(url);
}

void TWindowHost::ShowMessage(const std::string& text) {
  if (!terminated_) ShowPlainBox(text, false);
}

void TWindowHost::ShowException(const std::exception& error) {
  if (!terminated_) ShowPlainBox(error.what(), true);
}

}  // namespace zen
