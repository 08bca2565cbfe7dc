// The host interface: what the engine asks of the front end that runs it (the launcher's
// window, or the headless command line). One thread: every call comes from the thread that
// runs the engine.
#pragma once

#include <string>

namespace zen {

// Message box kinds and results, with the values of the platform this system was designed for.
enum TMsgDlgType {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtConfirmation = 3,
  mtCustom = 4
};

// Button set: the sum of the members' set values.
using TMsgDlgButtons = int;
constexpr TMsgDlgButtons mbYes = 1;
constexpr TMsgDlgButtons mbNo = 2;
constexpr TMsgDlgButtons mbOK = 4;

// Results of a box (the value of the pressed button).
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// The lower-case name of a box result, as logs and scripts write it: "ok", "yes", "no", and
// "cancel" for every other value (mrCancel, mrNone, anything unknown).
inline const char* ModalResultName(int result) {
  switch (result) {
    case mrOk:
      return "ok";
    case mrYes:
      return "yes";
    case mrNo:
      return "no";
    default:
      return "cancel";
  }
}

class IHost {
 public:
  virtual ~IHost() = default;

  // Handles every pending window message, then returns. May be a no-op without a window.
  virtual void ProcessMessages() = 0;

  // Requests the end of the application. Takes effect when control is back in the main loop.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;

  // A modal message box: the text, the box type (its title), the button set, help context 0.
  // Returns the pressed button's result; closing the box without a button gives mrCancel, and
  // once Terminated() is true every box returns mrCancel at once without being shown.
  virtual int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         int helpContext) = 0;

  // Shows the page at url (a web address or a local file path) in a modal page viewer and
  // returns when it is closed. Returns false when this host has no page viewer (nothing is
  // shown). Throws EPlatformError (ecHtml) when the viewer refuses the page.
  virtual bool ShowHTMLDialog(const std::string& url) = 0;
};

}  // namespace zen
