// The headless host on its own: answer lists, the terminal prompt and the one-line rule.
#include "cli/headless_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zen {
namespace {

// Items are split at commas, trimmed and matched without regard to case, so " YES , No" gives
// mrYes then mrNo. An empty item between commas is an error, while a wholly empty list succeeds
// with no answers.
TEST(HeadlessHost, AnswerLists) {
  struct TCase {
    const char* Name;
    const char* List;
    bool Ok;
    std::vector<int> Results;
  };
  const std::vector<TCase> cases = {
      {"all four", "yes,no,ok,cancel", true, {mrYes, mrNo, mrOk, mrCancel}},
      {"case and blanks", " YES , No", true, {mrYes, mrNo}},
      {"unknown word", "yes,maybe", false, {}},
      {"empty item", "yes,,no", false, {}},
      {"empty list: no answers", "", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int> results;
    std::string error;
    EXPECT_EQ(ParseAnswers(c.List, results, error), c.Ok);
    // The contents of results are checked only on success; after a failure just a non-empty error
    // message is required.
    if (c.Ok) {
      EXPECT_EQ(results, c.Results);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(HeadlessHost, BoxesUseTheListThenCancelAndNothingAfterTheEndRequest) {
  std::ostringstream out;
  THeadlessHost host(out);
  host.SetAnswers({mrYes, mrOk});
  EXPECT_EQ(host.MessageDlg("Q1", mtConfirmation, mbYes + mbNo, 0), mrYes);
  EXPECT_EQ(host.MessageDlg("N", mtInformation, mbOK, 0), mrOk);
  // Both listed answers are used up by now, so the result is mrCancel even though this box offers
  // only Yes and No.
  EXPECT_EQ(host.MessageDlg("Q2", mtInformation, mbYes + mbNo, 0), mrCancel);
  host.Terminate();
  EXPECT_EQ(host.MessageDlg("Q3", mtConfirmation, mbYes + mbNo, 0), mrCancel);
  // Boxes and pages are still written to the output after Terminate, and showing a page still
  // reports success.
  EXPECT_TRUE(host.ShowHTMLDialog("page.html"));
  EXPECT_EQ(out.str(),
            "box confirmation yes-no yes Q1\n"
            "box information ok ok N\n"
            "box information yes-no cancel Q2\n"
            "box confirmation yes-no cancel Q3\n"
            "html page.html\n");
}

// An unrecognised line is skipped and the next one read: "perhaps" then "NO" gives mrNo. End of
// input gives mrCancel, even for an OK box, where a blank line would count as OK.
TEST(HeadlessHost, TerminalAnswers) {
  struct TCase {
    const char* Name;
    const char* Input;
    TMsgDlgButtons Buttons;
    int Result;
  };
  const std::vector<TCase> cases = {
      {"yes", "y\n", mbYes + mbNo, mrYes},
      {"no after a wrong answer", "perhaps\nNO\n", mbYes + mbNo, mrNo},
      {"end of input", "", mbYes + mbNo, mrCancel},
      {"ok box takes any line", "\n", mbOK, mrOk},
      {"ok box at end of input", "", mbOK, mrCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::istringstream in(c.Input);
    std::ostringstream prompt;
    EXPECT_EQ(AskOnTerminal(in, prompt, "Go?", c.Buttons), c.Result);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that leaves the button hint after the bracket open.
    EXPECT_EQ(prompt.str().rfind("Go? [", 0), 0u);
  }
}

TEST(HeadlessHost, OneEventIsAlwaysOneLine) {
  std::ostringstream out;
  // Written raw, the embedded line break would make the text after it read as a second status
  // event. It comes out as visible escapes, and the only real newline is the final one.
  WriteEventLine(out, "status 1 530 Login incorrect.\r\nstatus 3 0 forged");
  EXPECT_EQ(out.str(), "status 1 530 Login incorrect.\\r\\nstatus 3 0 forged\n");
}

// An inner shell that keeps what it was given.
class TKeepingShell : public IShell {
 public:
  bool WinExec(const std::string& commandLine, int) override {
    Given.push_back(commandLine);
    return true;
  }
  bool ShellOpen(const std::string& address) override {
    Given.push_back(address);
    return true;
  }
  // Commands and addresses share one list, in call order.
  std::vector<std::string> Given;
};

TEST(HeadlessHost, LinesMaskPasswordsButTheRealAddressIsUsed) {
  std::ostringstream out;
  TKeepingShell inner;
  // The recorder and the host write to the same stream, so the order of their lines is checked
  // too.
  TRecordingShell shell(inner, out);
  THeadlessHost host(out);
  EXPECT_TRUE(shell.WinExec("tool http://ann:pw@h/a ftp://h/b", 1));
  EXPECT_TRUE(shell.ShellOpen("https://ann:pw@h/p"));
  EXPECT_TRUE(host.ShowHTMLDialog("http://ann:pw@h/n.html"));
  EXPECT_EQ(out.str(),
            "exec tool http://ann:***@h/a ftp://h/b\n"
            "open https://ann:***@h/p\n"
            "html http://ann:***@h/n.html\n");
  // Masking applies to the written lines alone: the inner shell receives the password intact, as
  // the address needs it to work.
  EXPECT_EQ(inner.Given,
            (std::vector<std::string>{"tool http://ann:pw@h/a ftp://h/b", "https://ann:pw@h/p"}));
}

}  // namespace
}  // namespace zen
