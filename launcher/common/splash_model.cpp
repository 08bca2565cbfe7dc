/*
 * Holds the splash window's table of parts and the rules for its buttons and gauge, without any
 * drawing. The pointer classes turn mouse events into a button state and clicks, LookOf turns that
 * state into colours, and CommandOf turns a part into its command. Several methods return whether
 * the visible state changed, so a caller can repaint only when needed.
 */
#include "launcher/common/splash_model.h"

#include <algorithm>

#include "launcher/common/commands.h"

namespace zen {

namespace {
constexpr TRgb kNoColor{};
}  // namespace

// clang-format off
const std::array<TSplashPartLayout, kSplashPartCount> kSplashParts{{
    {"Image1",      skPicture,    0,   0,   0,   0,   true,  spBackground,  sfNone, kNoColor,          ""},
    {"imgUpdate",   skPicture,    46,  120, 0,   0,   false, spUpdatePanel, sfNone, kNoColor,          ""},
    {"dlStatus",    skGauge,      75,  250, 331, 27,  false, spNone,        sfNone, kGaugeForeColor,   ""},
    {"btnPlay",     skFlatButton, 328, 248, 105, 33,  true,  spNone,        sfBold, kNoColor,          ""},
    {"btnHome",     skFlatButton, 35,  248, 105, 33,  true,  spNone,        sfBold, kNoColor,          kHomePageCaption},
    {"btnXUp",      skPicture,    541, 56,  0,   0,   false, spExitUp,      sfNone, kNoColor,          ""},
    {"btnXdown",    skPicture,    544, 104, 0,   0,   false, spExitDown,    sfNone, kNoColor,          ""},
    {"btnExit",     skPicture,    445, 0,   0,   0,   true,  spExitUp,      sfNone, kNoColor,          ""},
    {"lblprogress", skLabel,      75,  258, 331, 13,  false, spNone,        sfText, {0, 0, 255},       "0 of 0"},
    {"lblFileName", skLabel,      75,  192, 331, 25,  false, spNone,        sfBold, {239, 233, 224},   "place holder"},
    {"btnUpdate",   skFlatButton, 182, 248, 105, 33,  true,  spNone,        sfBold, kNoColor,          ""},
    {"btnHelp",     skPicture,    416, 0,   0,   0,   true,  spHelpUp,      sfNone, kNoColor,          ""},
    {"btnQUp",      skPicture,    512, 200, 0,   0,   false, spHelpUp,      sfNone, kNoColor,          ""},
    {"btnQdown",    skPicture,    512, 152, 0,   0,   false, spHelpDown,    sfNone, kNoColor,          ""},
}};
// clang-format on

TSplashCommand CommandOf(TSplashPart part) {
  switch (part) {
    case ptBtnPlay:
      return scPlay;
    case ptBtnHome:
      return scHomePage;
    case ptBtnUpdate:
      return scUpdate;
    case ptBtnHelp:
      return scHelp;
    case ptBtnExit:
      return scExit;
    default:
      return scNone;
  }
}

TPressPictures PressPicturesOf(TSplashPart part) {
  switch (part) {
    case ptBtnExit:
      return {ptBtnXdown, ptBtnXUp};
    case ptBtnHelp:
      return {ptBtnQdown, ptBtnQUp};
    default:
      return {};
  }
}

TFlatButtonLook LookOf(TFlatButtonState state) {
  switch (state) {
    case bsRaised:
      return {true, kLightEdge, kDarkEdge, kCaptionColor, 0};
    case bsSunken:
      // The raised look with its two edge colours swapped, which makes the button seem pressed in.
      return {true, kDarkEdge, kLightEdge, kCaptionColor, 1};
    default:
      return {false, {}, {}, kUnselectedColor, 0};
  }
}

// ---- TFlatButtonPointer

TFlatButtonState TFlatButtonPointer::State() const {
  // The pointer's place decides first: dragging off a held button shows it normal, and coming back
  // shows it sunken again because leftDown_ is still set.
  if (!over_) return bsNormal;
  return leftDown_ ? bsSunken : bsRaised;
}

bool TFlatButtonPointer::Move(bool inside) {
  if (over_ == inside) return false;
  over_ = inside;
  return true;
}

bool TFlatButtonPointer::Leave() {
  // While the left button is held the button keeps the mouse and Move decides.
  return !leftDown_ && Move(false);
}

bool TFlatButtonPointer::Press(bool left, bool inside) {
  if (!left) return false;
  // Taken before the fields change, so the result tells whether the look differs, not merely
  // whether a field was set.
  const TFlatButtonState before = State();
  leftDown_ = true;
  over_ = inside;
  return State() != before;
}

bool TFlatButtonPointer::Release(bool left, bool inside, bool& changed) {
  changed = false;
  // A release without a recorded press is no click, for instance when the button went down
  // elsewhere.
  if (!left || !leftDown_) return false;
  const TFlatButtonState before = State();
  leftDown_ = false;
  over_ = inside;
  changed = State() != before;
  return inside;
}

bool TFlatButtonPointer::Reset() {
  // A button held with the pointer outside already looks normal, so this gives false, yet the
  // press is still forgotten and its release will not click.
  const bool changed = State() != bsNormal;
  over_ = leftDown_ = false;
  return changed;
}

// ---- TPicturePointer

void TPicturePointer::Press(bool left) {
  if (left) leftDown_ = true;
}

TPicturePointer::TRelease TPicturePointer::Release(bool left, bool inside) {
  if (!left) return {false, inside};
  // A click needs an earlier left press and a release inside. The flag is cleared either way, so
  // one press cannot click twice.
  const bool click = leftDown_ && inside;
  leftDown_ = false;
  return {click, true};
}

// ---- TGaugeValues

bool TGaugeValues::SetMaxValue(int value) {
  // Keeps max_ from falling below min_, which std::clamp in SetProgress requires of its bounds.
  value = std::max(value, min_);
  if (value == max_) return false;
  max_ = value;
  progress_ = std::min(progress_, max_);
  return true;
}

bool TGaugeValues::SetProgress(int value) {
  value = std::clamp(value, min_, max_);
  if (value == progress_) return false;
  progress_ = value;
  return true;
}

int TGaugeValues::FilledWidth(int width) const {
  const int inner = std::max(0, width - 2);
  // An empty range has no share to show and would divide by zero below.
  if (max_ <= min_) return 0;
  const long long done = static_cast<long long>(progress_) - min_;
  const long long range = static_cast<long long>(max_) - min_;
  // Multiplying before dividing keeps the fraction, and the 64-bit operands keep the product from
  // overflowing. With a minimum of 0, 4096 of 20480 at width 331 gives 329 * 4096 / 20480 = 65,
  // rounded down.
  return static_cast<int>(inner * done / range);
}

bool TGaugeValues::Report(int32_t pos, int32_t size) {
  const int before = progress_, beforeMax = max_;
  // The maximum must go first, as SetProgress clamps to it: going from a maximum of 100 to 150 of
  // 200, the reverse order would stop at 100.
  if (size != max_) SetMaxValue(size);
  SetProgress(pos);
  // Compared with the values at entry because SetMaxValue may lower progress_ too.
  return progress_ != before || max_ != beforeMax;
}

}  // namespace zen
