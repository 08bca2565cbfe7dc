#include "winlauncher/splash_window.h"

#include <windowsx.h>

#include <algorithm>
#include <sstream>

#include "launcher/common/commands.h"
#include "platform/win32/wide.h"
#include "winlauncher/win_host.h"

namespace zen {
namespace {

constexpr const wchar_t* kWindowClass = L"TfrmSplash";
// Posted after the first painted frame, so that it is reported from the main loop.
constexpr UINT kFirstPaintMessage = WM_APP + 1;
// The press and release messages of the mouse buttons, by button (0 left, 1 right, 2 middle).
constexpr int kMouseButtons = 3;
constexpr UINT kButtonDown[kMouseButtons] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kButtonUp[kMouseButtons] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};

constexpr COLORREF kFaceColor = RGB(212, 208, 200);        // the button face
constexpr COLORREF kFontColor = RGB(255, 255, 0);          // clYellow
constexpr COLORREF kUnselectedColor = RGB(255, 248, 179);  // 11794687
constexpr COLORREF kLightEdge = RGB(183, 91, 0);           // 0x005BB7
constexpr COLORREF kDarkEdge = RGB(125, 63, 0);            // 0x003F7D

HFONT MakeFont(int pixels, bool bold) {
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

void FillColor(HDC dc, const RECT& area, COLORREF color) {
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  // One-pixel lines, both ends drawn.
  const RECT area{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
  FillColor(dc, area, color);
}

void DrawPicture(HDC dc, const TComponent& c) {
  if (c.Picture == nullptr) return;
  const HDC source = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(source, c.Picture);
  BitBlt(dc, c.Bounds.left, c.Bounds.top, c.Width(), c.Height(), source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

void DrawText(HDC dc, const TComponent& c, RECT area, COLORREF color, UINT format) {
  const std::wstring text = Utf8ToWide(c.Text);
  const HGDIOBJ old = SelectObject(dc, c.Font);
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              format | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

void DrawFlatButton(HDC dc, const TComponent& c) {
  const TFlatButtonState state = TWinSplash::StateOf(c);
  const RECT& b = c.Bounds;
  const int right = b.right - 1, bottom = b.bottom - 1;
  if (state != bsNormal) {
    const COLORREF topLeft = state == bsRaised ? kLightEdge : kDarkEdge;
    const COLORREF bottomRight = state == bsRaised ? kDarkEdge : kLightEdge;
    Line(dc, b.left, b.top, right, b.top, topLeft);
    Line(dc, b.left, b.top, b.left, bottom, topLeft);
    Line(dc, b.left, bottom, right, bottom, bottomRight);
    Line(dc, right, b.top, right, bottom, bottomRight);
  }
  RECT area{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
  if (state == bsSunken) OffsetRect(&area, 1, 1);
  DrawText(dc, c, area, state == bsNormal ? c.UnselectedColor : c.Color, DT_CENTER | DT_VCENTER);
}

void DrawGauge(HDC dc, const TComponent& c) {
  FillColor(dc, c.Bounds, RGB(0, 0, 0));  // the area and its single black border
  const int filled = TWinSplash::FilledWidth(c);
  if (filled > 0) {
    const RECT bar{c.Bounds.left + 1, c.Bounds.top + 1, c.Bounds.left + 1 + filled,
                   c.Bounds.bottom - 1};
    FillColor(dc, bar, c.Color);
  }
}

}  // namespace

TPlatform TWinSplash::WithHost(const TPlatform& platform, TWin32Host& host) {
  TPlatform result = platform;
  result.Host = &host;
  return result;
}

TWinSplash::TWinSplash(TWin32Host& host, const TPlatform& platform, std::string dataFilePath,
                       HINSTANCE instance)
    : NetUpdate1(WithHost(platform, host)),
      host_(host),
      dataFilePath_(std::move(dataFilePath)),
      pictures_(instance),
      font11_(MakeFont(11, false)),
      font13Bold_(MakeFont(13, true)) {
  components_.reserve(14);  // pointers into it stay valid
  Image1 = AddPicture("Image1", 0, 0, pictures_.Background, true);
  imgUpdate = AddPicture("imgUpdate", 46, 120, pictures_.UpdatePanel, false);
  dlStatus = Add("dlStatus", ckGauge, 75, 250, 331, 27, false);
  dlStatus->Color = kUnselectedColor;  // ForeColor 11794687 on BackColor clBlack
  btnPlay = AddFlatButton("btnPlay", 328, 248);
  btnHome = AddFlatButton("btnHome", 35, 248);
  btnHome->Text = kHomePageCaption;
  btnXUp = AddPicture("btnXUp", 541, 56, pictures_.ExitUp, false);
  btnXdown = AddPicture("btnXdown", 544, 104, pictures_.ExitDown, false);
  btnExit = AddPicture("btnExit", 445, 0, pictures_.ExitUp, true);
  lblprogress = Add("lblprogress", ckLabel, 75, 258, 331, 13, false);
  lblprogress->Font = font11_;
  lblprogress->Color = RGB(0, 0, 255);
  lblprogress->Text = "0 of 0";
  lblFileName = Add("lblFileName", ckLabel, 75, 192, 331, 25, false);
  lblFileName->Font = font13Bold_;
  lblFileName->Color = RGB(239, 233, 224);
  lblFileName->Text = "place holder";
  btnUpdate = AddFlatButton("btnUpdate", 182, 248);
  btnHelp = AddPicture("btnHelp", 416, 0, pictures_.HelpUp, true);
  btnQUp = AddPicture("btnQUp", 512, 200, pictures_.HelpUp, false);
  btnQdown = AddPicture("btnQdown", 512, 152, pictures_.HelpDown, false);

  SetStoredEngineSettings(NetUpdate1);
  NetUpdate1.OnFileProgress = [this](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    NetUpdate1FileProgress(s, f, p, z);
  };
  // Assigned and empty: the engine then shows no boxes of its own for status reports.
  NetUpdate1.OnStatus = [](TNetUpdate&, const std::string&, int32_t, int32_t) {};
  NetUpdate1.OnAppRestart = [this](TNetUpdate& s, bool& allow) { NetUpdate1AppRestart(s, allow); };

  btnPlay->OnClick = Command(&TWinSplash::Button2Click);
  btnHome->OnClick = Command(&TWinSplash::Button1Click);
  btnUpdate->OnClick = Command(&TWinSplash::btnUpdateClick);
  btnHelp->OnClick = Command(&TWinSplash::btnHelpClick);
  btnExit->OnClick = Command(&TWinSplash::btnExitClick);
  // The pressed-state swaps react to every mouse button.
  btnExit->OnMouseDown = [this](int) { SetPicture(*btnExit, btnXdown->Picture); };
  btnExit->OnMouseUp = [this](int) { SetPicture(*btnExit, btnXUp->Picture); };
  btnHelp->OnMouseDown = [this](int) { SetPicture(*btnHelp, btnQdown->Picture); };
  btnHelp->OnMouseUp = [this](int) { SetPicture(*btnHelp, btnQUp->Picture); };

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TWinSplash::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);
  // As laid out: 602 x 368; showing gives it the background's size.
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, Utf8ToWide(host_.Title()).c_str(),
                            WS_POPUP, 0, 0, 602, 368, nullptr, nullptr, instance, this);
  host_.SetMainWindow(window_);
  FormCreate();
}

TWinSplash::~TWinSplash() {
  host_.SetMainWindow(nullptr);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  DeleteObject(font11_);
  DeleteObject(font13Bold_);
}

TComponent* TWinSplash::Add(const char* name, TComponentKind kind, int left, int top, int width,
                            int height, bool visible) {
  TComponent& c = components_.emplace_back();
  c.Name = name;
  c.Kind = kind;
  c.Bounds = {left, top, left + width, top + height};
  c.Visible = visible;
  return &c;
}

TComponent* TWinSplash::AddPicture(const char* name, int left, int top, HBITMAP picture,
                                   bool visible) {
  const SIZE size = BitmapSize(picture);  // sized to its picture
  TComponent* c = Add(name, ckPicture, left, top, size.cx, size.cy, visible);
  c->Picture = picture;
  return c;
}

TComponent* TWinSplash::AddFlatButton(const char* name, int left, int top) {
  TComponent* c = Add(name, ckFlatButton, left, top, 105, 33, true);
  c->Font = font13Bold_;
  c->Color = kFontColor;
  c->UnselectedColor = kUnselectedColor;
  return c;
}

std::function<void()> TWinSplash::Command(void (TWinSplash::*handler)()) {
  return [this, handler] {
    host_.RunCommand([this, handler] { (this->*handler)(); });
    if (OnCommandDone) OnCommandDone();
  };
}

void TWinSplash::SetPicture(TComponent& c, HBITMAP picture) {
  c.Picture = picture;
  const SIZE size = BitmapSize(picture);
  c.Bounds.right = c.Bounds.left + size.cx;
  c.Bounds.bottom = c.Bounds.top + size.cy;
  Invalidate();
}

void TWinSplash::SetVisible(TComponent& c, bool visible) {
  if (c.Visible == visible) return;
  c.Visible = visible;
  if (!visible) {
    c.Over = false;
    c.LeftDown = false;
    if (pressed_ == &c) pressed_ = nullptr;
  }
  Invalidate();
}

void TWinSplash::SetText(TComponent& c, const std::string& text) {
  if (c.Text == text) return;
  c.Text = text;
  Invalidate();
}

void TWinSplash::Invalidate() {
  // One request until the next paint: under Wine every InvalidateRect is a call to the server,
  // and the engine reports progress for every block it reads.
  if (window_ == nullptr || invalidPending_) return;
  invalidPending_ = true;
  InvalidateRect(window_, nullptr, FALSE);
}

void TWinSplash::FormCreate() {
  const TLauncherSettings settings = ReadLauncherSettings(dataFilePath_);
  HomePageURL = settings.HomePageURL;
  SetText(*btnPlay, settings.PlayCaption);
  SetText(*btnUpdate, settings.UpdateCaption);
  GamePath = settings.GamePath;
  NetUpdate1.URL = settings.UpdateURL;
  NetUpdate1.PublicKeys = settings.PublicKeys;
}

void TWinSplash::FormShow() {
  SetWindowPos(window_, nullptr, 0, 0, Image1->Width(), Image1->Height(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetText(*lblFileName, "");
}

void TWinSplash::Show() {
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
    // Centred on the screen with the new size, at the first showing only.
    RECT frame{};
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void TWinSplash::Button2Click() {
  const std::string message = PlayGame(GamePath);
  if (!message.empty()) host_.ShowMessage(message);
}

void TWinSplash::Button1Click() {
  OpenHomePage(NetUpdate1.Platform().Shell, HomePageURL);
}

void TWinSplash::btnHelpClick() {
  const std::string message = OpenHelpPage(NetUpdate1.Platform().Shell, dataFilePath_);
  if (!message.empty()) host_.ShowMessage(message);
}

void TWinSplash::btnExitClick() {
  // Closing the main window asks the application to end; the window stays until the main loop
  // has seen the request (a run in progress first finishes).
  host_.Terminate();
}

void TWinSplash::btnUpdateClick() {
  ShowUpdateScreen(true);
  // An error leaving the run skips the rest: the window stays on the update screen.
  NetUpdate1.DoUpdate();
  ShowUpdateScreen(false);
}

void TWinSplash::ShowUpdateScreen(bool shown) {
  SetVisible(*lblFileName, shown);
  SetVisible(*dlStatus, shown);
  SetVisible(*lblprogress, shown);
  SetVisible(*imgUpdate, shown);
  SetVisible(*btnHome, !shown);
  SetVisible(*btnUpdate, !shown);
  SetVisible(*btnPlay, !shown);
  // Drawn now: the update screen before the run begins, the buttons once it has ended.
  UpdateWindow(window_);
  host_.ProcessMessagesNow();
}

void TWinSplash::NetUpdate1FileProgress(TNetUpdate& /*sender*/, const std::string& filename,
                                        int32_t pos, int32_t size) {
  host_.ProcessMessages();
  SetText(*lblFileName, filename);
  if (size != dlStatus->MaxValue) {
    dlStatus->MaxValue = std::max(size, dlStatus->MinValue);
    dlStatus->Progress = std::min(dlStatus->Progress, dlStatus->MaxValue);
  }
  const int progress = std::clamp(pos, dlStatus->MinValue, dlStatus->MaxValue);
  if (progress != dlStatus->Progress) {
    dlStatus->Progress = progress;
    Invalidate();
  }
  SetText(*lblprogress, ProgressText(pos, size));
}

void TWinSplash::NetUpdate1AppRestart(TNetUpdate& /*sender*/, bool& allow) {
  allow = AskRestart(host_);
}

TFlatButtonState TWinSplash::StateOf(const TComponent& button) {
  if (!button.Over) return bsNormal;
  return button.LeftDown ? bsSunken : bsRaised;
}

int TWinSplash::FilledWidth(const TComponent& gauge) {
  const int inner = std::max(0, gauge.Width() - 2);
  if (gauge.MaxValue <= gauge.MinValue) return 0;
  const long long done = static_cast<long long>(gauge.Progress) - gauge.MinValue;
  const long long range = static_cast<long long>(gauge.MaxValue) - gauge.MinValue;
  return static_cast<int>(inner * done / range);
}

void TWinSplash::Paint(HDC dc) const {
  RECT client{};
  GetClientRect(window_, &client);
  FillColor(dc, client, kFaceColor);
  for (const TComponent& c : components_) {
    if (!c.Visible) continue;
    switch (c.Kind) {
      case ckPicture:
        DrawPicture(dc, c);
        break;
      case ckGauge:
        DrawGauge(dc, c);
        break;
      case ckFlatButton:
        DrawFlatButton(dc, c);
        break;
      case ckLabel:
        DrawText(dc, c, c.Bounds, c.Color, DT_CENTER | DT_TOP);
        break;
    }
  }
}

TComponent* TWinSplash::ComponentAt(POINT p) {
  for (auto it = components_.rbegin(); it != components_.rend(); ++it) {
    if (it->Visible && it->Contains(p)) return &*it;
  }
  return nullptr;
}

void TWinSplash::MouseDown(int button, POINT p) {
  TComponent* target = ComponentAt(p);
  if (target == nullptr) return;
  if (button == 0) {
    // A left press captures the mouse: its release goes to the pressed component wherever.
    pressed_ = target;
    SetCapture(window_);
    if (target->Kind == ckFlatButton || target->Kind == ckPicture) {
      target->LeftDown = true;
      target->Over = true;
      Invalidate();
    }
  }
  if (target->OnMouseDown) target->OnMouseDown(button);
}

void TWinSplash::MouseUp(int button, POINT p) {
  if (button != 0) {
    // Other buttons are not captured: the release goes to what lies under the pointer.
    TComponent* target = ComponentAt(p);
    if (target != nullptr && target->Kind == ckPicture && target->OnMouseUp) {
      target->OnMouseUp(button);
    }
    return;
  }
  TComponent* target = pressed_;
  pressed_ = nullptr;
  if (GetCapture() == window_) ReleaseCapture();
  if (target == nullptr) return;
  const bool over = target->Contains(p);
  target->LeftDown = false;
  target->Over = target->Kind == ckFlatButton && over;
  Invalidate();
  // A picture runs its command while the pressed picture is still shown, then restores it.
  if (over && target->OnClick) target->OnClick();
  if (target->OnMouseUp) target->OnMouseUp(button);
  MouseMove(p);  // hover follows the pointer again
}

void TWinSplash::MouseMove(POINT p) {
  if (!tracking_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  if (pressed_ != nullptr) {
    // While the left button is held only the pressed button follows the pointer.
    if (pressed_->Kind == ckFlatButton && pressed_->Over != pressed_->Contains(p)) {
      pressed_->Over = !pressed_->Over;
      Invalidate();
    }
    return;
  }
  const TComponent* top = ComponentAt(p);
  for (TComponent& c : components_) {
    if (c.Kind != ckFlatButton) continue;
    const bool over = &c == top;
    if (c.Over != over) {
      c.Over = over;
      Invalidate();
    }
  }
}

void TWinSplash::MouseLeave() {
  tracking_ = false;
  if (pressed_ != nullptr) return;
  for (TComponent& c : components_) {
    if (c.Kind == ckFlatButton && c.Over) {
      c.Over = false;
      Invalidate();
    }
  }
}

LRESULT CALLBACK TWinSplash::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<TWinSplash*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWinSplash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT TWinSplash::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  for (int button = 0; button < kMouseButtons; ++button) {
    if (message == kButtonDown[button]) {
      MouseDown(button, p);
      return 0;
    }
    if (message == kButtonUp[button]) {
      MouseUp(button, p);
      return 0;
    }
  }
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_PAINT: {
      PAINTSTRUCT ps;
      invalidPending_ = false;
      const HDC dc = BeginPaint(window_, &ps);
      RECT client{};
      GetClientRect(window_, &client);
      // Drawn into a bitmap first, so that no half-drawn frame is ever seen.
      const HDC memory = CreateCompatibleDC(dc);
      const HBITMAP frame = CreateCompatibleBitmap(dc, client.right, client.bottom);
      const HGDIOBJ old = SelectObject(memory, frame);
      Paint(memory);
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteObject(frame);
      DeleteDC(memory);
      EndPaint(window_, &ps);
      if (!painted_ && IsWindowVisible(window_)) {
        painted_ = true;
        PostMessageW(window_, kFirstPaintMessage, 0, 0);
      }
      return 0;
    }
    case kFirstPaintMessage:
      GdiFlush();
      if (OnFirstPaint) OnFirstPaint();
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(p);
      return 0;
    case WM_MOUSELEAVE:
      MouseLeave();
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != window_ && pressed_ != nullptr) {
        pressed_->LeftDown = false;
        pressed_->Over = false;
        pressed_ = nullptr;
        Invalidate();
      }
      return 0;
    case WM_CLOSE:
      // The taskbar's close or Alt+F4: like Exit, a request to end.
      host_.Terminate();
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

std::string TWinSplash::Describe() const {
  RECT frame{};
  GetWindowRect(window_, &frame);
  std::ostringstream out;
  out << "window " << frame.left << ' ' << frame.top << ' ' << frame.right - frame.left << ' '
      << frame.bottom - frame.top << ' ' << (IsWindowVisible(window_) ? 1 : 0) << '\n';
  for (const TComponent& c : components_) {
    out << c.Name << ' ' << c.Bounds.left << ' ' << c.Bounds.top << ' ' << c.Width() << ' '
        << c.Height() << ' ' << (c.Visible ? 1 : 0);
    if (c.Kind == ckFlatButton || c.Kind == ckLabel) out << ' ' << c.Text;
    out << '\n';
  }
  return out.str();
}

}  // namespace zen
