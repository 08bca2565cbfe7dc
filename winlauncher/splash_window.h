// TWinSplash: the Win32 launcher's one window. A borderless picture with three flat text
// buttons (Play, Home Page, Update) and two picture buttons (Help, Exit); during an update it
// turns into the update screen (panel, file name, gauge, byte count) and runs the engine on this
// thread.
//
// The components have no windows of their own: the window draws them in creation order (later
// ones on top, into a memory bitmap first) and gives a mouse press to the top-most visible one
// under the pointer. A left press captures the mouse. The window owns its engine NetUpdate1;
// the commands run through the host's RunCommand.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/common/splash_model.h"
#include "netupdate/environment.h"
#include "netupdate/netupdate.h"
#include "winlauncher/pictures.h"

namespace zen {

class TWin32Host;

// One component of the window, in the window's client coordinates.
struct TComponent {
  std::string Name;
  TSplashKind Kind = skPicture;
  RECT Bounds{};
  bool Visible = false;
  HBITMAP Picture = nullptr;  // pictures: a bitmap of the window's TPictures (not owned)
  std::string Text;           // flat buttons: the caption; labels: the text (UTF-8)
  HFONT Font = nullptr;
  COLORREF Color = 0;  // labels: the text; gauges: the bar
  TGaugeValues Gauge;
  TFlatButtonPointer Button;
  TPicturePointer PicturePointer;
  std::function<void()> OnClick;
  std::function<void(int button)> OnMouseDown;  // pictures: 0 left, 1 right, 2 middle
  std::function<void(int button)> OnMouseUp;

  int Width() const { return Bounds.right - Bounds.left; }
  int Height() const { return Bounds.bottom - Bounds.top; }
  bool Contains(POINT p) const { return PtInRect(&Bounds, p) != FALSE; }
};

class TWinSplash {
 public:
  // platform: the engine's services; its Host is replaced by host. dataFilePath: the launcher
  // data file (ZentrelLoader.dat beside the executable in the program).
  TWinSplash(TWin32Host& host, const TPlatform& platform, std::string dataFilePath,
             HINSTANCE instance);
  ~TWinSplash();
  TWinSplash(const TWinSplash&) = delete;
  TWinSplash& operator=(const TWinSplash&) = delete;

  HWND Handle() const { return window_; }
  // Shows the window for the first time: FormShow, centred on the screen, then visible.
  void Show();

  // State read from the data file at creation.
  std::string HomePageURL;
  std::string GamePath;

  // Components, in creation order (pointers into components_).
  TComponent* Image1;
  TComponent* imgUpdate;
  TComponent* dlStatus;
  TComponent* btnPlay;
  TComponent* btnHome;
  TComponent* btnXUp;
  TComponent* btnXdown;
  TComponent* btnExit;
  TComponent* lblprogress;
  TComponent* lblFileName;
  TComponent* btnUpdate;
  TComponent* btnHelp;
  TComponent* btnQUp;
  TComponent* btnQdown;
  TNetUpdate NetUpdate1;

  // Handlers.
  void FormCreate();
  void FormShow();
  void Button2Click();  // Play
  void Button1Click();  // Home Page
  void btnHelpClick();
  void btnExitClick();
  void btnUpdateClick();
  void NetUpdate1FileProgress(TNetUpdate& sender, const std::string& filename, int32_t pos,
                              int32_t size);
  void NetUpdate1AppRestart(TNetUpdate& sender, bool& allow);

  // "window left top width height visible", then one line per component: "name left top width
  // height visible [caption or text]" (the same report as the Qt window's).
  std::string Describe() const;

  // Called once, after the window's first frame has been painted.
  std::function<void()> OnFirstPaint;
  // Called after every command of the window has returned.
  std::function<void()> OnCommandDone;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  TComponent* Add(const TSplashPartLayout& part);
  void SetPicture(TComponent& component, HBITMAP picture);
  void SetVisible(TComponent& component, bool visible);
  void SetText(TComponent& component, const std::string& text);
  // Turns the window into the update screen (shown) or back into the buttons.
  void ShowUpdateScreen(bool shown);
  void Invalidate();
  void Paint(HDC dc) const;
  TComponent* ComponentAt(POINT p);
  void MouseDown(int button, POINT p);
  void MouseUp(int button, POINT p);
  void MouseMove(POINT p);
  void MouseLeave();
  std::function<void()> Command(void (TWinSplash::*handler)());
  static TPlatform WithHost(const TPlatform& platform, TWin32Host& host);

  TWin32Host& host_;
  std::string dataFilePath_;
  TPictures pictures_;
  HFONT font11_ = nullptr;
  HFONT font13Bold_ = nullptr;
  HWND window_ = nullptr;
  std::vector<TComponent> components_;
  TComponent* pressed_ = nullptr;  // the component of a held left button (the mouse's capture)
  bool tracking_ = false;
  bool invalidPending_ = false;  // the whole window is invalidated, its paint not yet done
  bool shownOnce_ = false;
  bool painted_ = false;
};

}  // namespace zen
