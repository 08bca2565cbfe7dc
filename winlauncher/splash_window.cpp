/*
 * Builds and draws the launcher's window and turns its mouse messages into commands. The
 * constructor makes the components from a layout table, wires their clicks and the engine's
 * events, creates the window and reads the settings; Show then sizes and centres it. WindowProc
 * passes messages to HandleMessage, whose mouse methods update the button states, call the
 * components' handlers and ask for a repaint through Invalidate. Paint draws the visible
 * components into an off-screen bitmap. The member pressed_ ties a left press to its release, and
 * clearing it cancels the click.
 */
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
// Both arrays are indexed by the button number that HandleMessage passes to MouseDown and MouseUp,
// so their order must match.
constexpr UINT kButtonDown[kMouseButtons] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kButtonUp[kMouseButtons] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};

COLORREF ToColorRef(TRgb color) {
  return RGB(color.R, color.G, color.B);
}

// The negative height selects by character height, without internal leading, so 11 is the em size
// in pixels. The caller owns the font.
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
  // FillRect leaves out the right and bottom edges, hence the + 1 above: a line from (5, 2) to (9,
  // 2) fills x 5 to 9 in row 2.
  FillColor(dc, area, color);
}

void DrawPicture(HDC dc, const TComponent& c) {
  if (c.Picture == nullptr) return;
  const HDC source = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(source, c.Picture);
  BitBlt(dc, c.Bounds.left, c.Bounds.top, c.Width(), c.Height(), source, 0, 0, SRCCOPY);
  // A bitmap can be selected into only one DC at a time, so the picture is taken out again before
  // its DC goes; the next paint selects it anew.
  SelectObject(source, old);
  DeleteDC(source);
}

// The caller's format adds the alignment. DT_NOPREFIX keeps an & in a caption or file name as a
// plain character, and the transparent mode leaves what was drawn beneath visible around the
// letters.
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
  const TFlatButtonLook look = LookOf(c.Button.State());
  const RECT& b = c.Bounds;
  // Bounds leaves out its right and bottom edges: for a button from x 10 to 90 the last column is
  // 89.
  const int right = b.right - 1, bottom = b.bottom - 1;
  if (look.Bevel) {
    const COLORREF topLeft = ToColorRef(look.TopLeft), bottomRight = ToColorRef(look.BottomRight);
    Line(dc, b.left, b.top, right, b.top, topLeft);
    Line(dc, b.left, b.top, b.left, bottom, topLeft);
    // Drawn after the top and left edges, so the two corners that the pairs share take the
    // bottom-right colour.
    Line(dc, b.left, bottom, right, bottom, bottomRight);
    Line(dc, right, b.top, right, bottom, bottomRight);
  }
  RECT area{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
  // Only the caption moves with the look's shift; the bevel stays in place.
  OffsetRect(&area, look.Shift, look.Shift);
  DrawText(dc, c, area, ToColorRef(look.Caption), DT_CENTER | DT_VCENTER);
}

void DrawGauge(HDC dc, const TComponent& c) {
  FillColor(dc, c.Bounds, ToColorRef(kGaugeBackColor));  // the area and its single border
  const int filled = c.Gauge.FilledWidth(c.Width());
  if (filled > 0) {
    // The bar starts one pixel in and is not clipped here: with a left edge of 20 and 50 pixels
    // filled it covers x 21 to 70.
    const RECT bar{c.Bounds.left + 1, c.Bounds.top + 1, c.Bounds.left + 1 + filled,
                   c.Bounds.bottom - 1};
    FillColor(dc, bar, c.Color);
  }
}

}  // namespace

// Gives a copy of the platform with its Host replaced, so that the engine, built in the
// initialiser list, talks to the same host as the window.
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
  components_.reserve(kSplashPartCount);  // pointers into it stay valid
  // The pt values index the result, so kSplashParts must list the parts in the order of that
  // enumeration. The same order decides which part is drawn on top.
  for (const TSplashPartLayout& part : kSplashParts) Add(part);
  TComponent* c = components_.data();
  Image1 = &c[ptImage1];
  imgUpdate = &c[ptImgUpdate];
  dlStatus = &c[ptDlStatus];
  btnPlay = &c[ptBtnPlay];
  btnHome = &c[ptBtnHome];
  btnXUp = &c[ptBtnXUp];
  btnXdown = &c[ptBtnXdown];
  btnExit = &c[ptBtnExit];
  lblprogress = &c[ptLblprogress];
  lblFileName = &c[ptLblFileName];
  btnUpdate = &c[ptBtnUpdate];
  btnHelp = &c[ptBtnHelp];
  btnQUp = &c[ptBtnQUp];
  btnQdown = &c[ptBtnQdown];

  // Comes before FormCreate, whose update URL and public keys from the data file therefore have
  // the last word.
  SetStoredEngineSettings(NetUpdate1);
  NetUpdate1.OnFileProgress = [this](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    NetUpdate1FileProgress(s, f, p, z);
  };
  // Assigned and empty: the engine then shows no boxes of its own for status reports.
  NetUpdate1.OnStatus = [](TNetUpdate&, const std::string&, int32_t, int32_t) {};
  NetUpdate1.OnAppRestart = [this](TNetUpdate& s, bool& allow) { NetUpdate1AppRestart(s, allow); };

  // The command each click runs, and the pictures a press swaps (for every mouse button).
  for (int i = 0; i < kSplashPartCount; ++i) {
    const auto part = static_cast<TSplashPart>(i);
    if (CommandOf(part) == scNone) continue;
    TComponent& component = c[part];
    // OnCommandDone is called once RunCommand has returned; an exception leaving RunCommand would
    // skip it.
    component.OnClick = [this, part] {
      host_.RunCommand([this, part] { RunSplashCommand(*this, CommandOf(part)); });
      if (OnCommandDone) OnCommandDone();
    };
    const TPressPictures swap = PressPicturesOf(part);
    if (!swap.Swaps()) continue;
    const TComponent* pressed = &c[swap.Pressed];
    const TComponent* released = &c[swap.Released];
    // The captured references point into components_, which must not grow after this. The handle
    // is read from the other part at the time of the press, whether or not that part is visible.
    component.OnMouseDown = [this, &component, pressed](int) {
      SetPicture(component, pressed->Picture);
    };
    component.OnMouseUp = [this, &component, released](int) {
      SetPicture(component, released->Picture);
    };
  }

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TWinSplash::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);
  // As laid out; showing gives it the background's size.
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, Utf8ToWide(host_.Title()).c_str(),
                            WS_POPUP, 0, 0, kSplashLaidOutWidth, kSplashLaidOutHeight, nullptr,
                            nullptr, instance, this);
  host_.SetMainWindow(window_);
  FormCreate();
}

TWinSplash::~TWinSplash() {
  // The host forgets the window first. Clearing GWLP_USERDATA then sends the messages of
  // DestroyWindow to DefWindowProcW instead of to an object being torn down. The fonts go last,
  // when no window is left to paint with them.
  host_.SetMainWindow(nullptr);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  DeleteObject(font11_);
  DeleteObject(font13Bold_);
}

TComponent* TWinSplash::Add(const TSplashPartLayout& part) {
  TComponent& c = components_.emplace_back();
  c.Name = part.Name;
  c.Kind = part.Kind;
  c.Bounds = {part.Left, part.Top, part.Left + part.Width, part.Top + part.Height};
  c.Visible = part.Visible;
  c.Text = part.Text;
  c.Color = ToColorRef(part.Color);
  // Components only borrow their font and picture handles, so several can share one; the window
  // releases them.
  if (part.Font != sfNone) c.Font = part.Font == sfBold ? font13Bold_ : font11_;
  if (part.Kind == skPicture) {
    // Indexed by part.Picture, so the order here must follow its values. Index 0 gives null, which
    // leaves the component with empty bounds.
    const HBITMAP pictures[] = {nullptr,           pictures_.Background, pictures_.UpdatePanel,
                                pictures_.ExitUp,  pictures_.ExitDown,   pictures_.HelpUp,
                                pictures_.HelpDown};
    c.Picture = pictures[part.Picture];
    const SIZE size = BitmapSize(c.Picture);  // sized to its picture
    c.Bounds.right = c.Bounds.left + size.cx;
    c.Bounds.bottom = c.Bounds.top + size.cy;
  }
  return &c;
}

// The top left corner stays and the other edges follow the new bitmap, so the area the component
// covers can change with its picture.
void TWinSplash::SetPicture(TComponent& c, HBITMAP picture) {
  c.Picture = picture;
  const SIZE size = BitmapSize(picture);
  c.Bounds.right = c.Bounds.left + size.cx;
  c.Bounds.bottom = c.Bounds.top + size.cy;
  Invalidate();
}

// Hiding also drops the press and hover state. With pressed_ cleared, the release of a held left
// button finds no target and runs no command.
void TWinSplash::SetVisible(TComponent& c, bool visible) {
  if (c.Visible == visible) return;
  c.Visible = visible;
  if (!visible) {
    c.Button.Reset();
    c.PicturePointer.Reset();
    if (pressed_ == &c) pressed_ = nullptr;
  }
  Invalidate();
}

void TWinSplash::SetText(TComponent& c, const std::string& text) {
  // Unchanged text costs no repaint, which counts because the progress handler sets its texts at
  // every report.
  if (c.Text == text) return;
  c.Text = text;
  Invalidate();
}

void TWinSplash::Invalidate() {
  // One request until the next paint: under Wine every InvalidateRect is a call to the server,
  // and the engine reports progress for every block it reads.
  if (window_ == nullptr || invalidPending_) return;
  invalidPending_ = true;
  // The whole window is redrawn; no erase is asked for, as Paint fills the background itself.
  InvalidateRect(window_, nullptr, FALSE);
}

void TWinSplash::FormCreate() {
  // Read at construction: the play and home page clicks use these copies, while help is handed the
  // path of the data file.
  const TLauncherSettings settings = ReadLauncherSettings(dataFilePath_);
  HomePageURL = settings.HomePageURL;
  SetText(*btnPlay, settings.PlayCaption);
  SetText(*btnUpdate, settings.UpdateCaption);
  GamePath = settings.GamePath;
  NetUpdate1.URL = settings.UpdateURL;
  NetUpdate1.PublicKeys = settings.PublicKeys;
}

void TWinSplash::FormShow() {
  // Sets the size only; Show needs the final size before it can work out the position.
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
    // A window of 500 by 300 on a screen of 1920 by 1080 goes to left 710, top 390. Measuring
    // before FormShow would centre the laid-out size instead.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the queue to run empty, so the first-paint message is
  // already posted when the main loop starts.
  UpdateWindow(window_);
}

void TWinSplash::Button2Click() {
  RunPlay(host_, GamePath);
}

void TWinSplash::Button1Click() {
  OpenHomePage(NetUpdate1.Platform().Shell, HomePageURL);
}

void TWinSplash::btnHelpClick() {
  RunHelp(host_, NetUpdate1.Platform().Shell, dataFilePath_);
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
  // A part is visible exactly when its flag equals shown, so one table serves both directions:
  // with false, the parts flagged true are hidden and the others in the table appear.
  for (const TUpdateScreenPart& p : kUpdateScreenParts) {
    SetVisible(components_[p.Part], p.OnUpdateScreen == shown);
  }
  // Drawn now: the update screen before the run begins, the buttons once it has ended.
  UpdateWindow(window_);
  host_.ProcessMessagesNow();
}

void TWinSplash::NetUpdate1FileProgress(TNetUpdate& /*sender*/, const std::string& filename,
                                        int32_t pos, int32_t size) {
  // The run holds the window's thread until it ends, so the host gets its turn at each report,
  // before the new values are set.
  host_.ProcessMessages();
  SetText(*lblFileName, filename);
  // Report tells whether the bar needs redrawing, so a report that leaves it as it was asks for no
  // repaint on its account.
  if (dlStatus->Gauge.Report(pos, size)) Invalidate();
  SetText(*lblprogress, ProgressText(pos, size));
}

void TWinSplash::NetUpdate1AppRestart(TNetUpdate& /*sender*/, bool& allow) {
  allow = AskRestart(host_);
}

void TWinSplash::Paint(HDC dc) const {
  RECT client{};
  GetClientRect(window_, &client);
  // A new bitmap has no defined content, so the fill must come before the components.
  FillColor(dc, client, ToColorRef(kFaceColor));
  for (const TComponent& c : components_) {
    if (!c.Visible) continue;
    switch (c.Kind) {
      case skPicture:
        DrawPicture(dc, c);
        break;
      case skGauge:
        DrawGauge(dc, c);
        break;
      case skFlatButton:
        DrawFlatButton(dc, c);
        break;
      case skLabel:
        DrawText(dc, c, c.Bounds, c.Color, DT_CENTER | DT_TOP);
        break;
    }
  }
}

// Searches from the last component back, the reverse of the painting order, so where two overlap
// the one on top gets the mouse. Null means that no visible component lies there.
TComponent* TWinSplash::ComponentAt(POINT p) {
  for (auto it = components_.rbegin(); it != components_.rend(); ++it) {
    if (it->Visible && it->Contains(p)) return &*it;
  }
  return nullptr;
}

void TWinSplash::MouseDown(int button, POINT p) {
  TComponent* target = ComponentAt(p);
  if (target == nullptr) return;
  const bool left = button == 0;
  if (left) {
    // A left press captures the mouse: its release goes to the pressed component wherever.
    pressed_ = target;
    SetCapture(window_);
  }
  if (target->Button.Press(left, true)) Invalidate();
  target->PicturePointer.Press(left);
  // Called for any of the buttons, so a right or middle press swaps the picture too.
  if (target->OnMouseDown) target->OnMouseDown(button);
}

void TWinSplash::MouseUp(int button, POINT p) {
  const bool left = button == 0;
  // Only the left button is captured: other releases go to what lies under the pointer.
  TComponent* target = left ? pressed_ : ComponentAt(p);
  if (left) {
    // Must be cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: that handler
    // would otherwise take the release for a lost capture and reset the button before its click is
    // worked out.
    pressed_ = nullptr;
    if (GetCapture() == window_) ReleaseCapture();
  }
  if (target == nullptr) return;
  const bool inside = target->Contains(p);
  bool changed = false;
  const bool buttonClick = target->Button.Release(left, inside, changed);
  if (changed) Invalidate();
  if (target->Kind == skFlatButton) {
    if (buttonClick && target->OnClick) target->OnClick();
  } else if (target->Kind == skPicture) {
    // A picture runs its command while the pressed picture is still shown, then restores it.
    const TPicturePointer::TRelease release = target->PicturePointer.Release(left, inside);
    // Both answers were taken before the command runs, so a command that hides the component does
    // not change whether its picture is restored.
    if (release.Click && target->OnClick) target->OnClick();
    if (release.Report && target->OnMouseUp) target->OnMouseUp(button);
  }
  // With pressed_ cleared above, this goes on to test the flat buttons, including those the
  // command has just shown.
  if (left) MouseMove(p);  // hover follows the pointer again
}

void TWinSplash::MouseMove(POINT p) {
  // One request yields one WM_MOUSELEAVE. MouseLeave clears the flag so that the next move asks
  // again, and a failed request is likewise retried at the next move.
  if (!tracking_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  if (pressed_ != nullptr) {
    // While the left button is held only the pressed component follows the pointer.
    if (pressed_->Button.Move(pressed_->Contains(p))) Invalidate();
    return;
  }
  const TComponent* top = ComponentAt(p);
  for (TComponent& c : components_) {
    // The loop must not stop early: when the pointer goes from one button straight to another, the
    // first has to lose its hover and the second gain it in the same pass.
    if (c.Kind == skFlatButton && c.Button.Move(&c == top)) Invalidate();
  }
}

void TWinSplash::MouseLeave() {
  tracking_ = false;
  // The capture still brings the moves and the release to the pressed component, so its state is
  // left alone.
  if (pressed_ != nullptr) return;
  for (TComponent& c : components_) {
    if (c.Button.Leave()) Invalidate();
  }
}

LRESULT CALLBACK TWinSplash::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Arrives before CreateWindowExW returns, so later messages of the creation already find the
  // object and its window_. Messages that come earlier still find no pointer and take the default
  // procedure below.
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
  // Meaningful for mouse messages only. The signed macros matter during capture, when the pointer
  // can be left of or above the window: a low word of 0xFFFB is -5, not 65531.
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
      // Cleared before drawing, so a change made from here on asks for another paint instead of
      // counting as covered by this one.
      invalidPending_ = false;
      const HDC dc = BeginPaint(window_, &ps);
      RECT client{};
      GetClientRect(window_, &client);
      // Drawn into a bitmap first, so that no half-drawn frame is ever seen.
      const HDC memory = CreateCompatibleDC(dc);
      // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would
      // give a monochrome frame.
      const HBITMAP frame = CreateCompatibleBitmap(dc, client.right, client.bottom);
      const HGDIOBJ old = SelectObject(memory, frame);
      Paint(memory);
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      // The frame has to leave the DC first, since DeleteObject fails on a bitmap that is still
      // selected.
      SelectObject(memory, old);
      DeleteObject(frame);
      DeleteDC(memory);
      EndPaint(window_, &ps);
      // A paint while the window is hidden does not count as the first frame.
      if (!painted_ && IsWindowVisible(window_)) {
        painted_ = true;
        PostMessageW(window_, kFirstPaintMessage, 0, 0);
      }
      return 0;
    }
    case kFirstPaintMessage:
      // GDI batches its calls; flushing sends the frame on its way before the callback reports it.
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
      // Here lParam is the window that gains the capture. Losing it in the middle of a press
      // cancels the press, so the later release runs no command.
      if (reinterpret_cast<HWND>(lParam) != window_ && pressed_ != nullptr) {
        pressed_->Button.Reset();
        pressed_->PicturePointer.Reset();
        pressed_ = nullptr;
        Invalidate();
      }
      return 0;
    case WM_CLOSE:
      // The taskbar's close or Alt+F4: like Exit, a request to end.
      host_.Terminate();
      // Not passing the message on keeps DefWindowProcW from destroying the window, which is left
      // to the destructor.
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// The window's line is in screen coordinates, the components' lines in client coordinates. A
// visible label at 10, 20 of 80 by 15 gives its name, "10 20 80 15 1" and its text, which comes
// last because it may contain spaces.
std::string TWinSplash::Describe() const {
  RECT frame{};
  GetWindowRect(window_, &frame);
  std::ostringstream out;
  out << "window " << frame.left << ' ' << frame.top << ' ' << frame.right - frame.left << ' '
      << frame.bottom - frame.top << ' ' << (IsWindowVisible(window_) ? 1 : 0) << '\n';
  for (const TComponent& c : components_) {
    out << c.Name << ' ' << c.Bounds.left << ' ' << c.Bounds.top << ' ' << c.Width() << ' '
        << c.Height() << ' ' << (c.Visible ? 1 : 0);
    if (c.Kind == skFlatButton || c.Kind == skLabel) out << ' ' << c.Text;
    out << '\n';
  }
  return out.str();
}

}  // namespace zen
