#include "winlauncher/message_box.h"

#include "platform/win32/wide.h"

namespace zen {
namespace {

// A box of ours: the hook that meets its window, the system's procedure of that window, and
// what Esc answers. The box's window keeps a pointer to it as the property kStateProperty (a
// box shown from inside another box's loop has its own).
struct TBoxState {
  HHOOK Hook = nullptr;
  WNDPROC SystemProc = nullptr;
  int EscapeResult = IDOK;
};
constexpr const wchar_t* kStateProperty = L"ZentrelBox";
// The box being set up on this thread, until the hook has met its window.
thread_local TBoxState* gBox = nullptr;

LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = static_cast<TBoxState*>(GetPropW(box, kStateProperty));
  const WNDPROC system = state != nullptr ? state->SystemProc : nullptr;
  if (message == WM_NCDESTROY) RemovePropW(box, kStateProperty);
  if (state != nullptr) {
    if ((message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) || message == WM_CLOSE) {
      EndDialog(box, IDCANCEL);
      return 0;
    }
    // Esc reaches the box as the command of the cancel button, which it does not have.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
      EndDialog(box, state->EscapeResult);
      return 0;
    }
  }
  return system != nullptr ? CallWindowProcW(system, box, message, wParam, lParam)
                           : DefWindowProcW(box, message, wParam, lParam);
}

// Meets the box's window when it is first activated: takes over its messages and offers the
// close command, then unhooks itself.
LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
  TBoxState* state = gBox;
  if (state == nullptr) return CallNextHookEx(nullptr, code, wParam, lParam);
  const HHOOK hook = state->Hook;
  if (code == HCBT_ACTIVATE && state->SystemProc == nullptr) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    if (GetClassNameW(box, name, 16) > 0 && std::wstring(name) == L"#32770") {
      SetPropW(box, kStateProperty, state);
      state->SystemProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxProc)));
      EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
      UnhookWindowsHookEx(hook);
      state->Hook = nullptr;
      gBox = nullptr;
      return 0;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

int ResultOf(int id) {
  switch (id) {
    case IDOK:
      return mrOk;
    case IDYES:
      return mrYes;
    case IDNO:
      return mrNo;
    default:
      return mrCancel;
  }
}

// The icon and caption of each type of box; any other type has no icon and the application's
// title.
struct TBoxLook {
  TMsgDlgType Type;
  UINT Icon;
  const char* Title;
};
constexpr TBoxLook kBoxLooks[] = {
    {mtWarning, MB_ICONWARNING, "Warning"},
    {mtError, MB_ICONERROR, "Error"},
    {mtInformation, MB_ICONINFORMATION, "Information"},
    {mtConfirmation, MB_ICONQUESTION, "Confirm"},
};

const TBoxLook* LookOf(TMsgDlgType type) {
  for (const TBoxLook& look : kBoxLooks) {
    if (look.Type == type) return &look;
  }
  return nullptr;
}

UINT IconOf(TMsgDlgType type) {
  const TBoxLook* look = LookOf(type);
  return look != nullptr ? look->Icon : 0;
}

}  // namespace

std::string MessageBoxTitle(TMsgDlgType type, const std::string& appTitle) {
  const TBoxLook* look = LookOf(type);
  return look != nullptr ? look->Title : appTitle;
}

int ShowMessageBox(HWND owner, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                   const std::string& appTitle) {
  const bool yesNo = (buttons & mbYes) != 0 && (buttons & mbNo) != 0;
  TBoxState state;
  state.EscapeResult = yesNo ? IDNO : IDOK;
  TBoxState* const outer = gBox;  // a box shown from inside another box's loop
  gBox = &state;
  state.Hook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
  const UINT style = (yesNo ? MB_YESNO : MB_OK) | IconOf(type) | MB_SETFOREGROUND |
                     (owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL);
  const int id = MessageBoxW(owner, Utf8ToWide(text).c_str(),
                             Utf8ToWide(MessageBoxTitle(type, appTitle)).c_str(), style);
  if (state.Hook != nullptr) UnhookWindowsHookEx(state.Hook);
  gBox = outer;
  return ResultOf(id);
}

void ShowPlainMessage(HWND owner, const std::string& text, const std::string& appTitle) {
  (void)MessageBoxW(owner, Utf8ToWide(text).c_str(), Utf8ToWide(appTitle).c_str(),
                    MB_OK | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL));
}

}  // namespace zen
