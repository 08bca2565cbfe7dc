// The Qt host: message-box results, the end request and the page viewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "formats/error.h"
#include "launcher/message_dialog.h"
#include "launcher/page_viewer.h"
#include "launcher/qt_host.h"
#include "tests/launcher/qt_env.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

using test::PressKey;

// The ways a test answers a box. Answer() maps four of them to key presses, anClose to a close()
// call, and the one left over, anClickNo, to a click on the No button.
enum TAnswer { anEnter, anEsc, anClose, anKeyY, anKeyN, anClickNo };

// One row of the table: Type and Buttons go to MessageDlg, Answer is carried out while the box is
// open, and Expected is what the call must return.
struct TBoxCase {
  const char* Name;
  TMsgDlgType Type;
  TMsgDlgButtons Buttons;
  TAnswer Answer;
  int Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TBoxCase; failures then print the row's name instead of its raw bytes.
void PrintTo(const TBoxCase& c, std::ostream* os) {
  *os << c.Name;
}

// Answers a box as a person would: with a key, by closing it, or with a click on No.
void Answer(TMessageDialog& box, TAnswer answer) {
  const std::pair<TAnswer, Qt::Key> keys[] = {
      {anEnter, Qt::Key_Return}, {anEsc, Qt::Key_Escape}, {anKeyY, Qt::Key_Y}, {anKeyN, Qt::Key_N}};
  for (const auto& [a, key] : keys) {
    if (a == answer) {
      PressKey(&box, key);
      return;
    }
  }
  // Only answers without a key get here. The click needs a box that has a No button, since
  // Button() gives null for one the box was not given.
  if (answer == anClose) {
    box.close();
  } else {
    box.Button(mrNo)->click();
  }
}

class BoxResults : public ::testing::TestWithParam<TBoxCase> {};

// MessageDlg does not return until its box is closed, so the answer has to come from the
// OnModalShown hook, which must be set before the call.
TEST_P(BoxResults, AnswerGivesTheTableResult) {
  const TBoxCase& c = GetParam();
  TQtHost host("Zentrel");
  int shown = 0;
  host.OnModalShown = [&](QDialog& dialog) {
    ++shown;
    // The reference form of the cast throws if the host shows some other kind of dialog, so a
    // wrong type cannot pass unnoticed.
    auto& box = dynamic_cast<TMessageDialog&>(dialog);
    Answer(box, c.Answer);
  };
  EXPECT_EQ(host.MessageDlg("Question text", c.Type, c.Buttons, 0), c.Expected);
  // Guards against a MessageDlg that returns the right value without having shown a box, or that
  // shows more than one.
  EXPECT_EQ(shown, 1);
}

// Closing differs from Esc: an OK-only box gives mrOk for Esc but mrCancel when closed, and a
// Yes/No box gives mrNo for Esc but mrCancel when closed. Each row's name becomes part of the
// test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BoxResults,
    ::testing::Values(TBoxCase{"NoticeEnter", mtInformation, mbOK, anEnter, mrOk},
                      TBoxCase{"NoticeEsc", mtInformation, mbOK, anEsc, mrOk},
                      TBoxCase{"NoticeClose", mtInformation, mbOK, anClose, mrCancel},
                      TBoxCase{"QuestionEnter", mtInformation, mbYes + mbNo, anEnter, mrYes},
                      TBoxCase{"QuestionEsc", mtInformation, mbYes + mbNo, anEsc, mrNo},
                      TBoxCase{"QuestionClose", mtInformation, mbYes + mbNo, anClose, mrCancel},
                      TBoxCase{"ConfirmEnter", mtConfirmation, mbYes + mbNo, anEnter, mrYes},
                      TBoxCase{"ConfirmEsc", mtConfirmation, mbYes + mbNo, anEsc, mrNo},
                      TBoxCase{"ConfirmClose", mtConfirmation, mbYes + mbNo, anClose, mrCancel},
                      TBoxCase{"ConfirmClickNo", mtConfirmation, mbYes + mbNo, anClickNo, mrNo},
                      TBoxCase{"ConfirmLetterY", mtConfirmation, mbYes + mbNo, anKeyY, mrYes},
                      TBoxCase{"ConfirmLetterN", mtConfirmation, mbYes + mbNo, anKeyN, mrNo},
                      TBoxCase{"AllThreeEnterIsOk", mtInformation, mbYes + mbNo + mbOK, anEnter,
                               mrOk}),
    [](const ::testing::TestParamInfo<TBoxCase>& p) { return std::string(p.param.Name); });

TEST(Boxes, TitlesButtonsAndOrder) {
  TMessageDialog confirm("Shutting down application to update executable files ?", mtConfirmation,
                         mbYes + mbNo + mbOK);
  // The box is never shown here, so this makes the layout place the buttons; the comparisons of x
  // positions below depend on it.
  confirm.adjustSize();
  EXPECT_EQ(confirm.windowTitle(), "Confirm");
  ASSERT_NE(confirm.Button(mrYes), nullptr);
  EXPECT_EQ(confirm.Button(mrYes)->text(), "&Yes");
  EXPECT_EQ(confirm.Button(mrNo)->text(), "&No");
  EXPECT_EQ(confirm.Button(mrOk)->text(), "OK");
  EXPECT_LT(confirm.Button(mrYes)->geometry().x(), confirm.Button(mrNo)->geometry().x());
  EXPECT_LT(confirm.Button(mrNo)->geometry().x(), confirm.Button(mrOk)->geometry().x());

  TMessageDialog info("x", mtInformation, mbOK);
  EXPECT_EQ(info.windowTitle(), "Information");
  EXPECT_EQ(info.Button(mrYes), nullptr);
  EXPECT_EQ(info.Button(mrNo), nullptr);

  // Control-file texts are shown as they are, never as markup.
  TMessageDialog markup("<b>bold</b>", mtInformation, mbOK);
  auto* text = markup.findChild<QLabel*>("text");
  ASSERT_NE(text, nullptr);
  // A QLabel left at its default format guesses whether a text is rich and would render the tags
  // in this one.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

TEST(Boxes, PlainMessageHasTheApplicationTitleAndOnlyOk) {
  TQtHost host("Zentrel");
  int results[2] = {-1, -1};
  int shown = 0;
  host.OnModalShown = [&](QDialog& dialog) {
    auto& box = dynamic_cast<TMessageDialog&>(dialog);
    EXPECT_EQ(box.windowTitle(), "Zentrel");
    EXPECT_EQ(box.Button(mrYes), nullptr);
    EXPECT_EQ(box.Button(mrNo), nullptr);
    ASSERT_NE(box.Button(mrOk), nullptr);
    // Packs both codes into one number, Enter's as the tens and Esc's as the ones, so a single
    // comparison checks the pair.
    results[shown] = box.DefaultResult() * 10 + box.CancelResult();
    PressKey(&box, shown == 0 ? Qt::Key_Return : Qt::Key_Escape);
    ++shown;
  };
  host.ShowMessage("Quelmar is not yet available on this system");
  host.ShowMessage("again");
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(results[0], mrOk * 10 + mrOk);  // Enter and Esc both press OK
}

// A window that counts the close events it receives.
class TCountingWidget : public QWidget {
 public:
  int Closes = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++Closes;
    // Ignoring the event keeps the window open, so the widget counts close requests without being
    // closed by them.
    event->ignore();
  }
};

TEST(EndRequest, TakesEffectOnlyWhenTheCommandHasReturned) {
  TQtHost host("Zentrel");
  TCountingWidget window;
  window.show();
  int boxesShown = 0;
  host.OnModalShown = [&](QDialog& dialog) {
    ++boxesShown;
    dialog.close();
  };
  // The results start at a value that no check below expects, so a step that is never reached
  // shows up as a failure.
  int innerLoopResult = -99;
  int boxResult = -99;
  bool commandFinished = false;
  // The zero timer fires once RunMainLoop is processing events, so the command runs inside the
  // main loop, as the end request needs.
  QTimer::singleShot(0, [&] {
    host.RunCommand([&] {
      EXPECT_EQ(host.MessageDlg("before", mtConfirmation, mbYes + mbNo, 0), mrCancel);
      host.Terminate();
      // Pumps events several times after the request, giving an end that comes too early the
      // chance to show itself.
      for (int i = 0; i < 5; ++i) host.ProcessMessages();
      // An inner loop (the engine waiting for a transfer) must not be cut short by the end.
      QEventLoop inner;
      // The code 7 can only come from this timer. If the end request broke the inner loop, exec()
      // would return something else.
      QTimer::singleShot(20, &inner, [&] { inner.exit(7); });
      innerLoopResult = inner.exec();
      // After Terminate the host opens no more dialogs: a question gives mrCancel at once, a
      // message just returns, and a page reports true even though its file does not exist.
      boxResult = host.MessageDlg("after", mtConfirmation, mbYes + mbNo, 0);
      host.ShowMessage("not shown");
      EXPECT_TRUE(host.ShowHTMLDialog("/nonexistent/page.html"));
      commandFinished = true;
    });
  });
  // A watchdog so that a host that never ends the loop fails instead of hanging.
  bool watchdogFired = false;
  QTimer::singleShot(10000, [&] {
    watchdogFired = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(host.RunMainLoop(), 0);
  EXPECT_FALSE(watchdogFired);
  EXPECT_TRUE(commandFinished);
  EXPECT_EQ(innerLoopResult, 7);
  EXPECT_EQ(boxResult, mrCancel);
  EXPECT_EQ(boxesShown, 1);     // only the box before the request
  EXPECT_EQ(window.Closes, 0);  // the end does not look like the user closing windows
  EXPECT_TRUE(host.Terminated());
}

TEST(EndRequest, ErrorLeavingACommandIsShownAndTheProgramGoesOn) {
  TQtHost host("Zentrel");
  QString shownText;
  QString shownTitle;
  host.OnModalShown = [&](QDialog& dialog) {
    shownTitle = dialog.windowTitle();
    shownText = dialog.findChild<QLabel*>("text")->text();
    dialog.close();
  };
  bool after = false;
  // RunCommand has to catch this itself and show it in a box; an exception let through would end
  // the test here.
  host.RunCommand([] { throw EPlatformError(ecInOut, "Cannot create file /x/y."); });
  host.RunCommand([&] { after = true; });
  EXPECT_EQ(shownText, "Cannot create file /x/y.");
  EXPECT_EQ(shownTitle, "Zentrel");
  EXPECT_TRUE(after);
  EXPECT_FALSE(host.Terminated());
}

TEST(PageViewer, ShowsALocalPageWithItsImages) {
  test::TTempDir dir;
  QImage dot(4, 4, QImage::Format_RGB32);
  dot.fill(Qt::red);
  ASSERT_TRUE(dot.save(QString::fromStdString(dir / "dot.png")));
  test::WriteFile(dir / "page.html",
                  "<html><head><title>News</title></head><body><p>Hello</p>"
                  "<img src=\"dot.png\"><a href=\"other.html\">next</a>"
                  "<a href=\"http://example.invalid/\">web</a></body></html>");
  test::WriteFile(dir / "other.html", "<html><body>Other</body></html>");

  TPageViewer viewer;
  ASSERT_TRUE(viewer.Open(dir / "page.html"));
  QTextBrowser* b = viewer.Browser();
  EXPECT_TRUE(b->toPlainText().contains("Hello"));
  EXPECT_EQ(viewer.windowTitle(), "News");
  // Asks the document for the image by its relative name, which resolves only against the
  // directory of the loaded page.
  const QVariant image =
      b->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png")));
  EXPECT_TRUE(image.isValid());

  // A web link is not followed; a local one is.
  emit b->anchorClicked(QUrl(QStringLiteral("http://example.invalid/")));
  EXPECT_TRUE(b->source().toLocalFile().endsWith("page.html"));
  emit b->anchorClicked(QUrl(QStringLiteral("other.html")));
  EXPECT_TRUE(b->source().toLocalFile().endsWith("other.html"));
}

TEST(PageViewer, AddressesThatAreNotLocalPages) {
  TPageViewer viewer;
  // Backslash paths from control files name local files too.
  EXPECT_EQ(TPageViewer::LocalUrl("/tmp\\a\\b.html").toLocalFile(), "/tmp/a/b.html");
  EXPECT_TRUE(TPageViewer::LocalUrl("http://www.example.invalid/x.html").isEmpty());

  // Open also succeeds for a web address or a missing file, because the viewer then shows a text
  // naming the address or the problem. Only an empty address makes it return false.
  ASSERT_TRUE(viewer.Open("https://www.example.invalid/news.html"));
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains("https://www.example.invalid/news.html"));
  ASSERT_TRUE(viewer.Open("/nonexistent/dir/page.html"));
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains("cannot be found"));
  EXPECT_FALSE(viewer.Open(""));
}

TEST(PageViewer, HostWaitsUntilClosedAndRefusesAnEmptyAddress) {
  test::TTempDir dir;
  test::WriteFile(dir / "page.html", "<html><body>x</body></html>");
  TQtHost host("Zentrel");
  int shown = 0;
  host.OnModalShown = [&](QDialog& dialog) {
    ++shown;
    EXPECT_TRUE(dialog.isVisible());
    // ShowHTMLDialog waits for the viewer to close, so without this the call would not return.
    dialog.close();
  };
  EXPECT_TRUE(host.ShowHTMLDialog(dir / "page.html"));
  EXPECT_EQ(shown, 1);
  // A plain try block instead of EXPECT_THROW, so that the category of the error can be checked
  // too.
  try {
    (void)host.ShowHTMLDialog("");
    ADD_FAILURE() << "no error for an empty address";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecHtml);
  }
  // Still one: the empty address was refused before any dialog was shown.
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace zen
