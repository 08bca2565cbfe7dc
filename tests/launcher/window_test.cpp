// The splash window: layout, data file, flat buttons and pictures on grabbed pixels, the
// commands, and the update screen with a real engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <set>

#include "formats/dates.h"
#include "launcher/common/data_file.h"
#include "launcher/page_viewer.h"
#include "launcher/qt_host.h"
#include "launcher/splash.h"
#include "launcher/widgets.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/posix/curl_internet.h"
#include "platform/posix/dirs.h"
#include "platform/posix/files.h"
#include "platform/shell.h"
#include "platform/store.h"
#include "tests/launcher/qt_env.h"
#include "tests/servers/test_servers.h"
#include "tests/support/fakes.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_support.h"
#include "updater/updater_resource.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

// Records the addresses handed to the browser and the programs started, instead of opening or
// starting them; only loopback exists here, so the connection check is answered as "connected".
using TRecordingShell = test::TFakeShell;
using TConnected = test::TFakeConnectivity;

// The temporary directory of the test instead of the system's.
class TTestDirs : public TPosixSystemDirs {
 public:
  std::string Temp;
  std::string TempPath() const override { return Temp; }
};

struct TBox {
  QString Title;
  QString Text;
};

class Window : public ::testing::Test {
 protected:
  void TearDown() override {
    window_.reset();
    // Consume an end request so that it cannot end a later test's loops.
    if (host_.Terminated()) (void)host_.RunMainLoop();
  }

  // Creates the window with a data file holding text (no file when text is null).
  TfrmSplash& Make(const char* text) {
    dataFile_ = dir_ / "ZentrelLoader.dat";
    if (text != nullptr) test::WriteFile(dataFile_, text);
    const TPlatform platform{.Shell = &shell_,
                             .Store = &store_,
                             .Dirs = &dirs_,
                             .Dates = &dates_,
                             .Connectivity = &connectivity_,
                             .Internet = &internet_,
                             .Files = &files_,
                             .UpdaterResource = UpdaterResource};
    dirs_.Temp = dir_ / "tmp";
    fs::create_directories(dirs_.Temp);
    host_.OnModalShown = [this](QDialog& dialog) {
      auto* label = dialog.findChild<QLabel*>("text");
      boxes_.push_back({dialog.windowTitle(), label ? label->text() : QString()});
      if (Answer) {
        Answer(dialog);
      } else {
        dialog.close();
      }
    };
    window_ = std::make_unique<TfrmSplash>(host_, platform, dataFile_);
    return *window_;
  }

  QImage Grab(QWidget* parentArea, const QRect& rect) {
    return parentArea->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  }

  test::TTempDir dir_;
  std::string dataFile_;
  TQtHost host_{"Zentrel"};
  TRecordingShell shell_;
  TMemoryUserStore store_;
  TTestDirs dirs_;
  TDateSettings dates_;
  TConnected connectivity_;
  TCurlInternet internet_;
  TPosixFileSystem files_;
  std::unique_ptr<TfrmSplash> window_;
  std::vector<TBox> boxes_;
  std::function<void(QDialog&)> Answer;
  TResource UpdaterResource;
};

struct TPlace {
  const char* Name;
  int Left, Top, Width, Height;
  bool Visible;
};

TEST_F(Window, ComponentsInCreationOrderWithTheirPlaces) {
  TfrmSplash& w = Make(nullptr);
  const TPlace table[] = {
      {"Image1", 0, 0, 480, 360, true},         {"imgUpdate", 46, 120, 388, 186, false},
      {"dlStatus", 75, 250, 331, 27, false},    {"btnPlay", 328, 248, 105, 33, true},
      {"btnHome", 35, 248, 105, 33, true},      {"btnXUp", 541, 56, 35, 35, false},
      {"btnXdown", 544, 104, 35, 35, false},    {"btnExit", 445, 0, 35, 35, true},
      {"lblprogress", 75, 258, 331, 13, false}, {"lblFileName", 75, 192, 331, 25, false},
      {"btnUpdate", 182, 248, 105, 33, true},   {"btnHelp", 416, 0, 33, 34, true},
      {"btnQUp", 512, 200, 33, 34, false},      {"btnQdown", 512, 152, 33, 34, false},
  };
  std::vector<QWidget*> children;
  for (QObject* child : w.children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) children.push_back(widget);
  }
  ASSERT_EQ(children.size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const TPlace& p = table[i];
    SCOPED_TRACE(p.Name);
    EXPECT_EQ(children[i]->objectName(), p.Name);  // creation order = drawing order
    EXPECT_EQ(children[i]->geometry(), QRect(p.Left, p.Top, p.Width, p.Height));
    EXPECT_EQ(children[i]->isVisibleTo(&w), p.Visible);
  }
  // As laid out, then the background's size and centred when shown.
  EXPECT_EQ(w.size(), QSize(602, 368));
  EXPECT_EQ(w.lblFileName->Text(), "place holder");
  EXPECT_EQ(w.lblprogress->Text(), "0 of 0");
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  w.show();
  test::Pump();
  EXPECT_EQ(w.size(), QSize(480, 360));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w.geometry().center(), screen.center());
  EXPECT_EQ(w.lblFileName->Text(), "");
  // Where Help and Exit overlap (columns 445 to 448) the press goes to Help.
  for (int x : {445, 448}) EXPECT_EQ(w.childAt(x, 10), w.btnHelp) << x;
  EXPECT_EQ(w.childAt(449, 10), w.btnExit);
}

struct TDataCase {
  const char* Name;
  const char* Text;  // null: no file
  const char* Home;
  const char* Play;
  const char* Update;
  const char* Game;
  const char* Url;
};

class DataFile : public Window, public ::testing::WithParamInterface<TDataCase> {};

void PrintTo(const TDataCase& c, std::ostream* os) {
  *os << c.Name;
}

TEST_P(DataFile, ValuesGoToTheirPlaces) {
  const TDataCase& c = GetParam();
  TfrmSplash& w = Make(c.Text);
  EXPECT_EQ(w.HomePageURL, c.Home);
  EXPECT_EQ(w.btnPlay->Caption().toStdString(), c.Play);
  EXPECT_EQ(w.btnUpdate->Caption().toStdString(), c.Update);
  EXPECT_EQ(w.btnHome->Caption(), "Home Page");
  EXPECT_EQ(w.GamePath, c.Game);
  EXPECT_EQ(w.NetUpdate1.URL, c.Url);
}

const std::string kHome = TLauncherDefaults::HomePage();
const std::string kUpd = TLauncherDefaults::Update();

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFile,
    ::testing::Values(
        TDataCase{"NoFile", nullptr, kHome.c_str(), "Play Quelmar", "Update", "", kUpd.c_str()},
        TDataCase{"AllKeys",
                  "[Zentrel]\nHomePage=http://home.example/\nPlayBtn=Start\nUpdateBtn=Patch\n"
                  "Game=/opt/q/game\nUpdate=http://upd.example/u.ini\n",
                  "http://home.example/", "Start", "Patch", "/opt/q/game",
                  "http://upd.example/u.ini"},
        TDataCase{"CaseOfNames", "[ZENTREL]\nplaybtn=Lower\nUPDATEBTN=Upper\n", kHome.c_str(),
                  "Lower", "Upper", "", kUpd.c_str()},
        TDataCase{"EmptyValuesAreNotDefaults", "[Zentrel]\nPlayBtn=\nUpdate=\nHomePage=\n", "", "",
                  "Update", "", ""},
        TDataCase{"OtherSectionIgnored", "[Other]\nPlayBtn=No\n[Zentrel]\nGame=g\n", kHome.c_str(),
                  "Play Quelmar", "Update", "g", kUpd.c_str()}),
    [](const ::testing::TestParamInfo<TDataCase>& p) { return std::string(p.param.Name); });

TEST_F(Window, EngineSettingsAsStored) {
  TfrmSplash& w = Make("[Zentrel]\nUpdate=http://u.example/c.ini\n");
  const TNetUpdate& e = w.NetUpdate1;
  EXPECT_FALSE(e.FTPPassive);
  EXPECT_TRUE(e.ExtractCAB);
  EXPECT_EQ(e.Port, 21);
  EXPECT_EQ(e.UpdateType, httpUpdate);
  EXPECT_EQ(e.UpdateConnect, nucConnectPromptHangup);
  EXPECT_EQ(e.UpdateUpdate, nuuSilent);
  EXPECT_EQ(e.URL, "http://u.example/c.ini");
  EXPECT_EQ(e.DateFormat, "dd/mm/yyyy");
  EXPECT_TRUE(e.LastURLEntry.Save);
  EXPECT_EQ(e.LastURLEntry.Key, "software\\Zentrel");
  EXPECT_EQ(e.LastURLEntry.Section, "LastUpdate");
  EXPECT_TRUE(e.OnFileProgress && e.OnStatus && e.OnAppRestart);
  EXPECT_FALSE(e.OnCustomValidate || e.OnCustomProcess || e.OnGetFileList || e.OnConvertPrefix);
}

TEST_F(Window, UpdateKeyIsTheOnePublicKey) {
  const std::string key = "RWQ9N7xyKB1lVWvtKGMLjp+/v+FEaAj3HTBt4d/L6qt39XMlbHDyWgQy";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"[Zentrel]\nUpdate=http://u.example/c.ini\n", {}},
      {"[Zentrel]\nUpdateKey=\n", {}},
      {"[Zentrel]\nupdatekey=" + key + "\n", {key}},
      {"[Other]\nUpdateKey=" + key + "\n", {}},
  };
  for (const auto& [text, keys] : cases) {
    EXPECT_EQ(Make(text.c_str()).NetUpdate1.PublicKeys, keys) << text;
    window_.reset();
  }
}

TEST_F(Window, HelpIsReadAtEveryUseHomePageOnlyAtCreation) {
  TfrmSplash& w = Make("[Zentrel]\nHelp=http://help/one\nHomePage=http://home/one\n");
  w.btnHelpClick();
  w.Button1Click();
  test::WriteFile(dataFile_, "[Zentrel]\nHelp=http://help/two\nHomePage=http://home/two\n");
  w.btnHelpClick();
  w.Button1Click();
  EXPECT_EQ(shell_.Opened, (std::vector<std::string>{"http://help/one", "http://home/one",
                                                     "http://help/two", "http://home/one"}));
  EXPECT_TRUE(boxes_.empty());
  // Without the file, Help opens the default support page.
  fs::remove(dataFile_);
  w.btnHelpClick();
  EXPECT_EQ(shell_.Opened.back(), TLauncherDefaults::Help());
}

TEST_F(Window, AddressesThatCannotBeOpened) {
  TfrmSplash& w = Make("[Zentrel]\nHelp=nowhere:x\n");
  shell_.OpensFail = true;
  w.Button1Click();  // Home Page says nothing
  EXPECT_TRUE(boxes_.empty());
  w.btnHelpClick();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Text, "Unabled to launch the default web browser");
  EXPECT_EQ(boxes_[0].Title, "Zentrel");
}

// A game that records its arguments and current directory, then lingers so that a launcher
// that did not wait would return before the record is complete.
std::string WriteGame(const test::TTempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  test::WriteFile(path,
                  "#!/bin/sh\nsleep 0.3\npwd > \"$(dirname \"$0\")/ran.txt\"\n"
                  "echo \"$#\" >> \"$(dirname \"$0\")/ran.txt\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(Window, PlayStartsTheGameAndWaitsForIt) {
  const std::string game = WriteGame(dir_, "my game.sh");  // a blank in the name, no quotes
  TfrmSplash& w = Make(("[Zentrel]\nGame=" + game + "\n").c_str());
  w.Button2Click();
  EXPECT_TRUE(boxes_.empty());
  ASSERT_TRUE(fs::exists(dir_ / "ran.txt"));  // the command returned only after the game
  EXPECT_EQ(test::ReadFile(dir_ / "ran.txt"), fs::current_path().string() + "\n0\n");
}

TEST_F(Window, PlayWithARelativePathUsesTheCurrentDirectory) {
  test::TTempDir gameDir;
  WriteGame(gameDir, "game.sh");
  TfrmSplash& w = Make("[Zentrel]\nGame=game.sh\n");
  {
    test::TScopedCwd cwd(gameDir.Path());
    w.Button2Click();
  }
  EXPECT_TRUE(boxes_.empty());
  ASSERT_TRUE(fs::exists(gameDir.Path() / "ran.txt"));
  EXPECT_EQ(test::ReadFile(gameDir.Path() / "ran.txt"), gameDir.Path().string() + "\n0\n");
}

TEST_F(Window, PlayWithoutAGame) {
  fs::create_directory(dir_.Path() / "adir");
  test::WriteFile(dir_ / "notes.txt", "not a program\n");
  const std::string adir = dir_ / "adir";
  const std::string notes = dir_ / "notes.txt";
  const std::string missing = dir_ / "missing.exe";
  const std::string cases[][2] = {
      {"", "message"},                    // no Game key
      {"[Zentrel]\nGame=\n", "message"},  // empty
      {"[Zentrel]\nGame=" + missing, "message"},
      {"[Zentrel]\nGame=" + adir, "message"},  // a directory
      {"[Zentrel]\nGame=" + notes, "silent"},  // exists but cannot be started
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    boxes_.clear();
    TfrmSplash& w = Make(c[0].c_str());
    w.Button2Click();
    if (c[1] == "message") {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].Text, "Quelmar is not yet available on this system");
      EXPECT_EQ(boxes_[0].Title, "Zentrel");
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
  }
}

// The points of a grabbed area that have exactly the colour c.
std::set<std::pair<int, int>> PointsOf(const QImage& image, QColor c) {
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == c) points.insert({x, y});
    }
  }
  return points;
}

// A button's bevel: topLeft on its left and top edges, bottomRight on its right and bottom ones.
void ExpectBevel(const QImage& image, QColor topLeft, QColor bottomRight) {
  const int r = image.width() - 1, bottom = image.height() - 1;
  EXPECT_EQ(image.pixelColor(0, 10), topLeft);
  EXPECT_EQ(image.pixelColor(50, 0), topLeft);
  EXPECT_EQ(image.pixelColor(r, 10), bottomRight);
  EXPECT_EQ(image.pixelColor(50, bottom), bottomRight);
}

TEST_F(Window, FlatButtonStatesOnScreen) {
  TfrmSplash& w = Make(nullptr);
  w.show();
  test::Pump();
  TFlatButton* b = w.btnHome;
  const QRect area = b->geometry();
  const QColor light(183, 91, 0), dark(125, 63, 0), yellow(255, 255, 0), pale(255, 248, 179);
  const QImage background = w.Image1->Picture().copy(area).convertToFormat(QImage::Format_RGB32);
  const int r = area.width() - 1;

  // Pointer away: no bevel (the edge shows the background), pale caption.
  QImage normal = Grab(&w, area);
  EXPECT_EQ(normal.pixelColor(0, 10), background.pixelColor(0, 10));
  EXPECT_EQ(normal.pixelColor(50, 0), background.pixelColor(50, 0));
  EXPECT_EQ(normal.pixelColor(r, 10), background.pixelColor(r, 10));
  EXPECT_FALSE(PointsOf(normal, pale).empty());
  EXPECT_TRUE(PointsOf(normal, yellow).empty());

  // Pointer over: raised (light left and top, dark right and bottom), yellow caption.
  test::MouseEnter(b);
  EXPECT_EQ(b->State(), TFlatButton::bsRaised);
  QImage raised = Grab(&w, area);
  ExpectBevel(raised, light, dark);
  const auto raisedCaption = PointsOf(raised, yellow);
  EXPECT_GT(raisedCaption.size(), 20u);
  EXPECT_TRUE(PointsOf(raised, pale).empty());

  // Left button held on it: sunken, caption one pixel right and down.
  test::MousePress(b, QPoint(50, 16));
  EXPECT_EQ(b->State(), TFlatButton::bsSunken);
  QImage sunken = Grab(&w, area);
  ExpectBevel(sunken, dark, light);
  std::set<std::pair<int, int>> shifted;
  for (auto [x, y] : raisedCaption) shifted.insert({x + 1, y + 1});
  EXPECT_EQ(PointsOf(sunken, yellow), shifted);

  // Dragged away while held: the normal look, and a release there runs nothing.
  test::MouseMove(b, QPoint(-20, -20));
  EXPECT_EQ(b->State(), TFlatButton::bsNormal);
  test::MouseRelease(b, QPoint(-20, -20));
  EXPECT_TRUE(shell_.Opened.empty());

  // Pressed and released over it: the command runs.
  test::MouseEnter(b);
  test::MousePress(b, QPoint(50, 16));
  test::MouseRelease(b, QPoint(50, 16));
  EXPECT_EQ(shell_.Opened.size(), 1u);
  EXPECT_EQ(b->State(), TFlatButton::bsRaised);
  // Another button does nothing.
  test::MousePress(b, QPoint(50, 16), Qt::RightButton);
  test::MouseRelease(b, QPoint(50, 16), Qt::RightButton);
  EXPECT_EQ(shell_.Opened.size(), 1u);
}

TEST_F(Window, PressedPicturesAndTheExitCommand) {
  TfrmSplash& w = Make(nullptr);
  w.show();
  test::Pump();
  const QImage exitUp = w.btnXUp->Picture(), exitDown = w.btnXdown->Picture();
  const QImage helpUp = w.btnQUp->Picture(), helpDown = w.btnQdown->Picture();
  ASSERT_NE(exitUp, exitDown);
  EXPECT_EQ(exitUp.size(), QSize(35, 35));
  EXPECT_EQ(helpUp.size(), QSize(33, 34));
  EXPECT_EQ(w.btnExit->Picture(), exitUp);
  EXPECT_EQ(w.btnHelp->Picture(), helpUp);

  // Left press on Exit shows the pressed picture on screen; a release outside restores it and
  // does not end the program.
  test::MousePress(w.btnExit, QPoint(20, 20));
  EXPECT_EQ(w.btnExit->Picture(), exitDown);
  EXPECT_EQ(Grab(&w, w.btnExit->geometry()).pixelColor(20, 20),
            exitDown.convertToFormat(QImage::Format_RGB32).pixelColor(20, 20));
  test::MouseRelease(w.btnExit, QPoint(200, 200));
  EXPECT_EQ(w.btnExit->Picture(), exitUp);
  EXPECT_FALSE(host_.Terminated());

  // A right button released outside leaves the pressed picture; released over it, restores.
  test::MousePress(w.btnHelp, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(w.btnHelp->Picture(), helpDown);
  test::MouseRelease(w.btnHelp, QPoint(-50, 5), Qt::RightButton);
  EXPECT_EQ(w.btnHelp->Picture(), helpDown);
  test::MousePress(w.btnHelp, QPoint(5, 5), Qt::RightButton);
  test::MouseRelease(w.btnHelp, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(w.btnHelp->Picture(), helpUp);
  EXPECT_TRUE(shell_.Opened.empty());

  // A left click in the overlap runs Help, with the pressed picture shown while it runs.
  QWidget* target = w.childAt(446, 10);
  ASSERT_EQ(target, w.btnHelp);
  QImage shownDuringCommand;
  shell_.OpensFail = false;
  test::MousePress(target, target->mapFrom(&w, QPoint(446, 10)));
  shownDuringCommand = w.btnHelp->Picture();
  test::MouseRelease(target, target->mapFrom(&w, QPoint(446, 10)));
  EXPECT_EQ(shownDuringCommand, helpDown);
  EXPECT_EQ(shell_.Opened.size(), 1u);
  EXPECT_EQ(w.btnHelp->Picture(), helpUp);
  EXPECT_FALSE(host_.Terminated());

  // A click on Exit asks the application to end; the window stays until the loop ends.
  test::MousePress(w.btnExit, QPoint(20, 20));
  test::MouseRelease(w.btnExit, QPoint(20, 20));
  EXPECT_TRUE(host_.Terminated());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.btnExit->Picture(), exitUp);
}

struct TProgressCase {
  const char* Name;
  int Pos, Size;
  int Max, Progress;
  const char* Text;
  double Fill;  // expected filled fraction of the bar
};

void PrintTo(const TProgressCase& c, std::ostream* os) {
  *os << c.Name;
}

class Progress : public Window, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(Progress, ShowsNameBarAndByteCount) {
  const TProgressCase& c = GetParam();
  TfrmSplash& w = Make(nullptr);
  w.show();
  test::Pump();
  w.dlStatus->show();
  w.NetUpdate1FileProgress(w.NetUpdate1, "/tmp/dl/file.bin", c.Pos, c.Size);
  EXPECT_EQ(w.lblFileName->Text(), "/tmp/dl/file.bin");
  EXPECT_EQ(w.dlStatus->MaxValue(), c.Max);
  EXPECT_EQ(w.dlStatus->Progress(), c.Progress);
  EXPECT_EQ(w.lblprogress->Text(), c.Text);
  // On screen: pale yellow up to the filled length, black after it.
  const QImage bar = Grab(&w, w.dlStatus->geometry());
  const int inner = w.dlStatus->width() - 2;
  const int filled = static_cast<int>(inner * c.Fill);
  EXPECT_NEAR(w.dlStatus->FilledWidth(), filled, 1);
  const QColor yellow(255, 248, 179), black(0, 0, 0);
  if (filled > 2) {
    EXPECT_EQ(bar.pixelColor(1 + filled - 2, 3), yellow);
  }
  if (filled + 3 < inner) {
    EXPECT_EQ(bar.pixelColor(1 + filled + 2, 3), black);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Progress,
    ::testing::Values(TProgressCase{"OneFifth", 4096, 20480, 20480, 4096, "4096 of 20480", 0.2},
                      TProgressCase{"NoLengthAnnounced", 8192, 0, 0, 0, "8192 of 0", 0.0},
                      TProgressCase{"Complete", 20480, 20480, 20480, 20480, "20480 of 20480", 1.0},
                      TProgressCase{"MoreThanAnnounced", 300, 200, 200, 200, "300 of 200", 1.0},
                      TProgressCase{"NegativeSize", 5, -1, 0, 0, "5 of -1", 0.0}),
    [](const ::testing::TestParamInfo<TProgressCase>& p) { return std::string(p.param.Name); });

TEST_F(Window, RestartQuestion) {
  TfrmSplash& w = Make(nullptr);
  struct TCase {
    Qt::Key Key;  // Qt::Key_unknown: the close button
    bool Allow;
  };
  for (TCase c : {TCase{Qt::Key_Return, true}, TCase{Qt::Key_Escape, false},
                  TCase{Qt::Key_unknown, false}, TCase{Qt::Key_N, false}}) {
    boxes_.clear();
    Answer = [c](QDialog& d) {
      if (c.Key == Qt::Key_unknown) {
        d.close();
      } else {
        test::PressKey(&d, c.Key);
      }
    };
    bool allow = !c.Allow;
    w.NetUpdate1AppRestart(w.NetUpdate1, allow);
    EXPECT_EQ(allow, c.Allow) << c.Key;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Title, "Confirm");
    EXPECT_EQ(boxes_[0].Text, "Shutting down application to update executable files ?");
  }
  // Once the end was requested the box answers at once: no handover.
  boxes_.clear();
  host_.Terminate();
  bool allow = true;
  w.NetUpdate1AppRestart(w.NetUpdate1, allow);
  EXPECT_FALSE(allow);
  EXPECT_TRUE(boxes_.empty());
}

// What is visible at one moment of an update run.
std::string Screen(const TfrmSplash& w) {
  std::string s;
  for (QWidget* c : {static_cast<QWidget*>(w.imgUpdate), static_cast<QWidget*>(w.dlStatus),
                     static_cast<QWidget*>(w.lblprogress), static_cast<QWidget*>(w.lblFileName),
                     static_cast<QWidget*>(w.btnPlay), static_cast<QWidget*>(w.btnHome),
                     static_cast<QWidget*>(w.btnUpdate), static_cast<QWidget*>(w.btnHelp),
                     static_cast<QWidget*>(w.btnExit)}) {
    if (c->isVisible()) s += c->objectName().toStdString() + " ";
  }
  return s;
}

const char* const kNormalScreen = "btnPlay btnHome btnUpdate btnHelp btnExit ";
const char* const kUpdateScreen = "imgUpdate dlStatus lblprogress lblFileName btnHelp btnExit ";

TEST_F(Window, UpdateWithNothingToFetchLeavesTheDisplayAsItWas) {
  TfrmSplash& w = Make("[Zentrel]\nUpdate=\n");
  w.show();
  test::Pump();
  std::vector<std::string> during;
  std::vector<std::string> statuses;
  w.NetUpdate1.OnStatus = [&](TNetUpdate&, const std::string& text, int32_t, int32_t) {
    statuses.push_back(text);
    during.push_back(Screen(w));
  };
  EXPECT_EQ(Screen(w), kNormalScreen);
  w.btnUpdateClick();
  EXPECT_EQ(Screen(w), kNormalScreen);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during[0], kUpdateScreen);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "No URL for update specified"),
            statuses.end());
  // The first run of a launcher starts from an empty name, an empty bar and "0 of 0".
  EXPECT_EQ(w.lblFileName->Text(), "");
  EXPECT_EQ(w.lblprogress->Text(), "0 of 0");
  EXPECT_EQ(w.dlStatus->Progress(), 0);
  EXPECT_TRUE(boxes_.empty());
}

class UpdateRun : public Window {
 protected:
  void SetUp() override {
    root_ = std::make_unique<test::TTempDir>();
    test::THttpTestServer::TOptions options;
    options.Root = root_->Path();
    server_ = std::make_unique<test::THttpTestServer>(options);
  }
  void Publish(const std::string& controlFile) {
    test::WriteFile(root_->Path() / "update.ini", controlFile);
  }
  // Update clicked as a command of the main loop, as a person's click comes: the loop runs to
  // its end, and the command has returned into it.
  void ClickUpdateInTheMainLoop(TfrmSplash& w) {
    bool returned = false;
    QTimer::singleShot(0, [&] {
      host_.RunCommand([&] { w.btnUpdateClick(); });
      returned = true;
    });
    EXPECT_EQ(host_.RunMainLoop(), 0);
    EXPECT_TRUE(returned);
  }
  std::unique_ptr<test::TTempDir> root_;
  std::unique_ptr<test::THttpTestServer> server_;
};

TEST_F(UpdateRun, DownloadsWithProgressAndReturnsToTheNormalScreen) {
  const std::string target = dir_ / "files";
  Publish("[files]\ncount=2\n[file1]\nurl=" + server_->Url("/_/size/20480") +
          "\ntargetdir=" + target + "\n[file2]\nurl=" + server_->Url("/_/size/5000") +
          "\ntargetdir=" + target + "\n");
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();
  std::vector<std::string> reports;
  auto original = w.NetUpdate1.OnFileProgress;
  w.NetUpdate1.OnFileProgress = [&](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    original(s, f, p, z);
    reports.push_back(w.lblprogress->Text().toStdString());
    EXPECT_EQ(Screen(w), kUpdateScreen);
  };
  w.btnUpdateClick();
  EXPECT_EQ(Screen(w), kNormalScreen);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(fs::file_size(target + "/20480"), 20480u);
  EXPECT_EQ(fs::file_size(target + "/5000"), 5000u);
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(std::find(reports.begin(), reports.end(), "20480 of 20480"), reports.end());
  EXPECT_EQ(reports.back(), "5000 of 5000");
  // The labels and bar keep the last report for the next run.
  EXPECT_EQ(w.lblprogress->Text(), "5000 of 5000");
  // The file label shows the file's path in the system's form.
  EXPECT_EQ(w.lblFileName->Text().toStdString(), target + "/5000");
  EXPECT_EQ(w.dlStatus->MaxValue(), 5000);
  EXPECT_EQ(w.dlStatus->Progress(), 5000);
}

TEST_F(UpdateRun, AnErrorLeavingTheRunIsShownAndTheWindowStaysOnTheUpdateScreen) {
  Publish("[files]\ncount=twelve\n");
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();
  // Through the button, as the player would: the command's error goes to the default handler.
  test::MouseEnter(w.btnUpdate);
  test::MousePress(w.btnUpdate, QPoint(10, 10));
  test::MouseRelease(w.btnUpdate, QPoint(10, 10));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Title, "Zentrel");
  EXPECT_TRUE(boxes_[0].Text.contains("count")) << boxes_[0].Text.toStdString();
  EXPECT_EQ(Screen(w), kUpdateScreen);
  // Help and Exit still work.
  w.btnHelpClick();
  EXPECT_EQ(shell_.Opened.size(), 1u);
  EXPECT_FALSE(host_.Terminated());
}

TEST_F(UpdateRun, ExitDuringTheRunEndsTheProgramAfterTheCommand) {
  const std::string target = dir_ / "files";
  Publish("[files]\ncount=2\n[file1]\nurl=" + server_->Url("/_/size/20000") + "\ntargetdir=" +
          target + "\n[file2]\nurl=" + server_->Url("/_/size/3000") + "\ntargetdir=" + target +
          "\n[application]\nappupdate=1\nappname=" + target + "/never\nappcomps=x\n");
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();
  auto original = w.NetUpdate1.OnFileProgress;
  bool clicked = false;
  w.NetUpdate1.OnFileProgress = [&](TNetUpdate& s, const std::string& f, int32_t p, int32_t z) {
    original(s, f, p, z);
    if (!clicked) {
      clicked = true;
      test::MousePress(w.btnExit, QPoint(20, 20));
      test::MouseRelease(w.btnExit, QPoint(20, 20));
    }
  };
  ClickUpdateInTheMainLoop(w);
  EXPECT_TRUE(host_.Terminated());
  // The run went on to its end; the restart question was answered as cancelled (no box).
  EXPECT_EQ(fs::file_size(target + "/3000"), 3000u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Screen(w), kNormalScreen);
}

TEST_F(UpdateRun, RestartQuestionNoKeepsTheLauncherYesEndsItAfterTheCommand) {
  const std::string target = dir_ / "files";
  Publish("[files]\ncount=1\n[file1]\nurl=" + server_->Url("/_/size/100") +
          "\ntargetdir=" + target + "\n[application]\nappupdate=1\nappname=" + target +
          "/ZentrelLoader\nappcomps=" + target + "/100\n");
  UpdaterResource = EmbeddedUpdater();
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();

  Answer = [](QDialog& d) { test::PressKey(&d, Qt::Key_Escape); };  // No
  host_.RunCommand([&] { w.btnUpdateClick(); });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Text, "Shutting down application to update executable files ?");
  EXPECT_TRUE(shell_.Started.empty());
  EXPECT_FALSE(host_.Terminated());

  Answer = [](QDialog& d) { test::PressKey(&d, Qt::Key_Return); };  // Yes
  ClickUpdateInTheMainLoop(w);
  EXPECT_EQ(boxes_.size(), 2u);
  ASSERT_EQ(shell_.Started.size(), 1u);
  EXPECT_NE(shell_.Started[0].find("upd.exe\" "), std::string::npos) << shell_.Started[0];
  EXPECT_TRUE(fs::exists(dirs_.Temp + "/upd.exe"));
  EXPECT_EQ(Screen(w), kNormalScreen);  // the command finished before the end
}

// A self-updater that cannot be started is shown as an error; the launcher does not end (it
// would leave nothing installed) and stays on its window.
TEST_F(UpdateRun, ASelfUpdaterThatCannotStartIsShownAndTheLauncherStays) {
  const std::string target = dir_ / "files";
  Publish("[application]\nappupdate=1\nappname=" + target + "/ZentrelLoader\nappcomps=x\n");
  UpdaterResource = EmbeddedUpdater();
  shell_.StartsFail = true;
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();
  Answer = [](QDialog& d) { test::PressKey(&d, Qt::Key_Return); };  // Yes to the restart
  host_.RunCommand([&] { w.btnUpdateClick(); });
  EXPECT_EQ(shell_.Started.size(), 1u);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].Title, "Zentrel");
  EXPECT_TRUE(boxes_[1].Text.contains("could not be started")) << boxes_[1].Text.toStdString();
  EXPECT_FALSE(host_.Terminated());
  EXPECT_EQ(Screen(w), kUpdateScreen);
}

TEST_F(UpdateRun, MessageAndPageOfTheControlFileAreShownInTheWindowsDialogs) {
  test::WriteFile(dir_ / "news.html",
                  "<html><head><title>What is new</title></head><body>Patch notes</body></html>");
  Publish("[action]\nmsg=A new patch is ready.\nhtmldlg=" + (dir_ / "news.html") + "\n");
  TfrmSplash& w = Make(("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\n").c_str());
  w.show();
  test::Pump();
  QString pageText;
  Answer = [&](QDialog& d) {
    if (auto* viewer = dynamic_cast<TPageViewer*>(&d)) pageText = viewer->Browser()->toPlainText();
    d.close();
  };
  w.btnUpdateClick();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].Title, "Information");
  EXPECT_EQ(boxes_[0].Text, "A new patch is ready.");
  EXPECT_EQ(boxes_[1].Title, "What is new");
  EXPECT_TRUE(pageText.contains("Patch notes"));
  EXPECT_EQ(Screen(w), kNormalScreen);
}

// With UpdateKey the window's runs read only a control file signed with that key.
TEST_F(UpdateRun, WithUpdateKeyOnlyASignedControlFileIsRead) {
  const test::TMinisignTool key(dir_.Path(), "publisher");
  const test::TMinisignTool other(dir_.Path(), "other");
  const fs::path control = root_->Path() / "update.ini";
  Publish("[action]\nmsg=A new patch is ready.\n");
  TfrmSplash& w = Make(
      ("[Zentrel]\nUpdate=" + server_->Url("/update.ini") + "\nUpdateKey=" + key.PublicKey() + "\n")
          .c_str());
  w.show();
  test::Pump();
  w.btnUpdateClick();  // not signed
  other.Sign(control);
  w.btnUpdateClick();  // signed with another key
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Screen(w), kNormalScreen);
  EXPECT_FALSE(fs::exists(dirs_.Temp + "/update.ini"));

  key.Sign(control);
  w.btnUpdateClick();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Text, "A new patch is ready.");
  // minisign's timestamp of the accepted file is remembered.
  EXPECT_NE(store_.ReadString("software\\Zentrel\\LastUpdate", "LastSignedTime").value_or(""), "");
}

}  // namespace
}  // namespace zen
