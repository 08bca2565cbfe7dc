// The splash window without its toolkit: the components' layout, colours and pictures, which
// command a click runs, the update screen's parts, and the mouse rules of the flat buttons and
// picture buttons. The Qt window (launcher/) and the Win32 window (winlauncher/) both build from
// these and keep only drawing and event plumbing, so the two look and react alike.
#pragma once

#include <array>
#include <cstdint>

namespace zen {

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

constexpr TRgb kFaceColor{212, 208, 200};           // the window behind the pictures
constexpr TRgb kCaptionColor{255, 255, 0};          // clYellow: a flat button under the pointer
constexpr TRgb kUnselectedColor{255, 248, 179};     // 11794687: a flat button away from it
constexpr TRgb kLightEdge{183, 91, 0};              // 0x005BB7: the lit edges of a bevel
constexpr TRgb kDarkEdge{125, 63, 0};               // 0x003F7D: the shaded edges
constexpr TRgb kGaugeBackColor{0, 0, 0};            // the gauge's area and border
constexpr TRgb kGaugeForeColor = kUnselectedColor;  // its bar

// The size the window is laid out with; showing gives it the background's size.
constexpr int kSplashLaidOutWidth = 602;
constexpr int kSplashLaidOutHeight = 368;

// The window's pictures (launcher/art), which each front end compiles in.
enum TSplashPicture {
  spNone,
  spBackground,
  spUpdatePanel,
  spExitUp,
  spExitDown,
  spHelpUp,
  spHelpDown
};

enum TSplashKind { skPicture, skGauge, skFlatButton, skLabel };
enum TSplashFont { sfNone, sfText, sfBold };  // 11 px; 13 px bold
constexpr int FontPixels(TSplashFont font) {
  return font == sfBold ? 13 : 11;
}

// The components in creation order: later ones are drawn on top and take the mouse first.
enum TSplashPart {
  ptImage1,
  ptImgUpdate,
  ptDlStatus,
  ptBtnPlay,
  ptBtnHome,
  ptBtnXUp,
  ptBtnXdown,
  ptBtnExit,
  ptLblprogress,
  ptLblFileName,
  ptBtnUpdate,
  ptBtnHelp,
  ptBtnQUp,
  ptBtnQdown,
  kSplashPartCount
};

// How a component is created. Pictures take their picture's size (Width and Height are 0).
struct TSplashPartLayout {
  const char* Name;
  TSplashKind Kind;
  int Left, Top, Width, Height;
  bool Visible;
  TSplashPicture Picture;  // pictures
  TSplashFont Font;        // flat buttons and labels
  TRgb Color;              // labels: the text; gauges: the bar
  const char* Text;        // the caption or text at creation ("" for none)
};
extern const std::array<TSplashPartLayout, kSplashPartCount> kSplashParts;

// What a click on a component runs.
enum TSplashCommand { scNone, scPlay, scHomePage, scUpdate, scHelp, scExit };
TSplashCommand CommandOf(TSplashPart part);

// Runs a command on either front end's window, by its handlers of the same names.
template <typename TWindow>
void RunSplashCommand(TWindow& window, TSplashCommand command) {
  switch (command) {
    case scPlay:
      window.Button2Click();
      break;
    case scHomePage:
      window.Button1Click();
      break;
    case scUpdate:
      window.btnUpdateClick();
      break;
    case scHelp:
      window.btnHelpClick();
      break;
    case scExit:
      window.btnExitClick();
      break;
    case scNone:
      break;
  }
}

// A picture button shows another component's picture while a mouse button is held on it:
// Pressed while held, Released after (both ptImage1 for a component that does not swap).
struct TPressPictures {
  TSplashPart Pressed = ptImage1, Released = ptImage1;
  bool Swaps() const { return Pressed != ptImage1; }
};
TPressPictures PressPicturesOf(TSplashPart part);

// Whether a part is shown on the update screen (true) or the buttons' screen (false); parts not
// listed keep their visibility.
struct TUpdateScreenPart {
  TSplashPart Part;
  bool OnUpdateScreen;
};
constexpr std::array<TUpdateScreenPart, 7> kUpdateScreenParts{{
    {ptLblFileName, true},
    {ptDlStatus, true},
    {ptLblprogress, true},
    {ptImgUpdate, true},
    {ptBtnHome, false},
    {ptBtnUpdate, false},
    {ptBtnPlay, false},
}};

// A flat text button:
//   pointer away:                         unselected caption, no bevel
//   pointer over, left button not held:   caption colour, raised bevel (light left and top)
//   left pressed on it, pointer over it:  caption colour, sunken bevel (dark left and top),
//                                         caption shifted one pixel right and down
enum TFlatButtonState { bsNormal, bsRaised, bsSunken };

struct TFlatButtonLook {
  bool Bevel;
  TRgb TopLeft, BottomRight;  // the bevel's edges
  TRgb Caption;
  int Shift;  // the caption's offset right and down
};
TFlatButtonLook LookOf(TFlatButtonState state);

// The mouse rules of a flat button. Each event returns whether the look changed. A left press
// holds the button (the toolkit captures the mouse for it): until its release only that button
// follows the pointer, and the release clicks when it happens over the button.
class TFlatButtonPointer {
 public:
  TFlatButtonState State() const;
  bool Over() const { return over_; }
  bool LeftDown() const { return leftDown_; }

  bool Move(bool inside);  // the pointer moved (or entered) while this button tracks it
  bool Leave();            // the pointer left the window or the button; kept while held
  bool Press(bool left, bool inside);
  // Returns whether the release clicks; changed tells whether the look changed.
  bool Release(bool left, bool inside, bool& changed);
  bool Reset();  // hidden, or the capture taken away

 private:
  bool over_ = false;
  bool leftDown_ = false;
};

// The mouse rules of a picture button: a left press captures the mouse, so its release is
// reported wherever the pointer is, and clicks (before the release is reported) when it happens
// over the picture. A release of another button is reported only over the picture and never
// clicks.
class TPicturePointer {
 public:
  struct TRelease {
    bool Click;
    bool Report;  // report the release (OnMouseUp)
  };
  void Press(bool left);
  TRelease Release(bool left, bool inside);
  void Reset() { leftDown_ = false; }
  bool LeftDown() const { return leftDown_; }

 private:
  bool leftDown_ = false;
};

// A horizontal bar gauge's values: Progress kept within MinValue and MaxValue, a maximum below
// the minimum taken as the minimum (the bar then stays empty). The setters return whether the
// bar changed.
class TGaugeValues {
 public:
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  bool SetMaxValue(int value);
  bool SetProgress(int value);
  // The filled width in pixels inside a single border, for a gauge width pixels wide.
  int FilledWidth(int width) const;
  // A progress report of the engine: pos of size; returns whether the bar changed.
  bool Report(int32_t pos, int32_t size);

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

}  // namespace zen
