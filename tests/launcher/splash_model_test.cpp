// The splash window's toolkit-free rules, which both launcher windows follow: the pointer rules
// of the flat buttons and picture buttons, the gauge's values and the update screen's parts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "launcher/common/splash_model.h"

namespace zen {
namespace {

// A flat button driven by a script of events: P/R left press/release inside, p/r outside,
// X/x right press/release inside, I/O pointer moves in/out, L leave, H hidden. Returns the
// states after each event ('n' normal, 'r' raised, 's' sunken) and '!' after a click.
std::string Drive(const std::string& events) {
  TFlatButtonPointer b;
  std::string trace;
  for (char e : events) {
    bool changed = false, click = false;
    switch (e) {
      case 'P':
        b.Press(true, true);
        break;
      case 'p':
        b.Press(true, false);
        break;
      case 'X':
        b.Press(false, true);
        break;
      case 'R':
        click = b.Release(true, true, changed);
        break;
      case 'r':
        click = b.Release(true, false, changed);
        break;
      case 'x':
        click = b.Release(false, true, changed);
        break;
      case 'I':
        b.Move(true);
        break;
      case 'O':
        b.Move(false);
        break;
      case 'L':
        b.Leave();
        break;
      case 'H':
        b.Reset();
        break;
    }
    trace += "nrs"[b.State()];
    if (click) trace += '!';
  }
  return trace;
}

TEST(SplashModel, FlatButtonPointerRules) {
  const struct {
    const char* Events;
    const char* Trace;
  } table[] = {
      {"IPR", "rsr!"},      // hover, press, release over it: a click, raised again
      {"IPOr", "rsnn"},     // dragged off and released outside: no click
      {"IPOIR", "rsnsr!"},  // dragged off and back: sunken again, and a click
      {"IPLR", "rssr!"},    // leaving while held keeps the button; the release still clicks
      {"IXxO", "rrrn"},     // the right button neither sinks nor clicks
      {"IR", "rr"},         // a release without a press on it does not click
      {"IPHR", "rsnn"},     // hidden while held: reset, and the later release does nothing
      {"IPRL", "rsr!n"},    // after the click the pointer leaves: normal
  };
  for (const auto& row : table) EXPECT_EQ(Drive(row.Events), row.Trace) << row.Events;
  EXPECT_FALSE(LookOf(bsNormal).Bevel);
  EXPECT_EQ(LookOf(bsRaised).TopLeft, kLightEdge);
  EXPECT_EQ(LookOf(bsSunken).TopLeft, kDarkEdge);
  EXPECT_EQ(LookOf(bsSunken).Shift, 1);
}

TEST(SplashModel, PictureReleaseClicksOnlyForALeftPressReleasedOverIt) {
  const struct {
    bool PressLeft, ReleaseLeft, Inside, Click, Report;
  } table[] = {
      {true, true, true, true, true},      {true, true, false, false, true},
      {false, true, true, false, true},    {false, false, true, false, true},
      {false, false, false, false, false}, {true, false, false, false, false},
  };
  for (const auto& row : table) {
    TPicturePointer p;
    p.Press(row.PressLeft);
    const TPicturePointer::TRelease r = p.Release(row.ReleaseLeft, row.Inside);
    EXPECT_EQ(r.Click, row.Click) << row.PressLeft << row.ReleaseLeft << row.Inside;
    EXPECT_EQ(r.Report, row.Report) << row.PressLeft << row.ReleaseLeft << row.Inside;
  }
}

TEST(SplashModel, GaugeKeepsProgressInRangeAndFillsProportionally) {
  TGaugeValues g;
  EXPECT_TRUE(g.Report(150, 300));
  EXPECT_EQ(g.FilledWidth(331), 164);  // half of the 329 pixels inside the border
  EXPECT_FALSE(g.Report(150, 300));
  EXPECT_TRUE(g.Report(900, 300));  // beyond the maximum: full
  EXPECT_EQ(g.Progress(), 300);
  EXPECT_EQ(g.FilledWidth(331), 329);
  EXPECT_TRUE(g.Report(5, -1));  // a maximum below the minimum: empty
  EXPECT_EQ(g.MaxValue(), 0);
  EXPECT_EQ(g.FilledWidth(331), 0);
  g.Report(2000000000, 2000000000);  // no overflow on large files
  EXPECT_EQ(g.FilledWidth(331), 329);
  EXPECT_EQ(g.FilledWidth(1), 0);
}

TEST(SplashModel, LayoutCommandsAndUpdateScreen) {
  std::set<std::string> names;
  for (const TSplashPartLayout& part : kSplashParts) names.insert(part.Name);
  EXPECT_EQ(names.size(), kSplashParts.size());
  // Help lies over Exit (created later), and a click on each runs its command.
  EXPECT_GT(ptBtnHelp, ptBtnExit);
  EXPECT_EQ(CommandOf(ptBtnHelp), scHelp);
  EXPECT_EQ(CommandOf(ptBtnExit), scExit);
  EXPECT_EQ(CommandOf(ptImgUpdate), scNone);
  EXPECT_EQ(PressPicturesOf(ptBtnExit).Pressed, ptBtnXdown);
  EXPECT_FALSE(PressPicturesOf(ptBtnPlay).Swaps());
  // The update screen shows what the buttons' screen hides, and the other way round.
  for (const TUpdateScreenPart& p : kUpdateScreenParts) {
    EXPECT_EQ(kSplashParts[p.Part].Visible, !p.OnUpdateScreen) << kSplashParts[p.Part].Name;
  }
}

}  // namespace
}  // namespace zen
