// Update runs end to end through DoUpdate: real files, the real HTTP server for the HTTP runs,
// and a scripted host and shell that log every box, page, program and address in order with
// the status reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/dates.h"
#include "formats/error.h"
#include "formats/szdd.h"
#include "run_fixture.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

// Turns a braced list into a TLog; the call's parentheses also keep the list's commas from
// splitting the arguments of EXPECT_EQ.
TLog L(std::initializer_list<std::string> lines) {
  return TLog(lines);
}

// Builds a status line just as the fixture's OnStatus handler logs it: S(5, "x") gives "status 5 0
// x".
std::string S(int code, const std::string& text, int err = 0) {
  return "status " + std::to_string(code) + " " + std::to_string(err) + " " + text;
}

// Restart test visibility: a handler that logs and declines, so no self-updater is started.
void LogRestarts(TRunWorld& w) {
  // The world is captured by reference, which holds because the world owns the engine that keeps
  // this handler.
  w.Engine->OnAppRestart = [&w](TNetUpdate&, bool& allow) {
    w.Log.push_back("restart");
    allow = false;
  };
}

// The local version names a program that does not exist, which makes 1,0,0,2 due. The whole log is
// compared, so an extra, missing or misplaced line fails the test.
TEST(UpdateRun, CompleteHttpRunReportsEveryStepInOrder) {
  TRunWorld w;
  w.Publish("data.bin", "new data");
  THttpTestServer server({w.Srv});
  // The control file has to name the server's address, so the server starts before that file is
  // published.
  const std::string controlUrl = server.Url("/update.ini");
  const std::string fileUrl = server.Url("/data.bin");
  w.Publish("update.ini", "[update]\nnewversion=1,0,0,2\nlocalversion=" + w.App +
                              "/missing.exe\n[files]\ncount=1\n[file1]\nurl=" + fileUrl +
                              "\nnewversion=1,0,0,2\ntargetdir={APP}\\data\n");
  w.Engine->UpdateType = httpUpdate;
  w.Engine->URL = controlUrl;
  LogRestarts(w);

  const TLog log = w.Run();
  // The connection is open from the start, so neither a dial nor a hangup line appears between the
  // reports.
  EXPECT_EQ(
      log,
      L({S(3, "Checking for Internet connection"), S(3, "Found open Internet connection"),
         S(3, "Download : " + controlUrl), S(3, "Update control file found"),
         S(3, "Version based update found"), S(5, "New version found : 1,0,0,2"),
         S(3, "Found file update instruction in control file"),
         S(3, "Download update for " + fileUrl), S(3, "Download : " + fileUrl),
         S(3, "Finished processing update control file"), S(3, "Closed Internet connection")}));
  EXPECT_EQ(ReadFile(w.App + "/data/data.bin"), "new data");
  EXPECT_FALSE(fs::exists(w.Tmp + "/update.ini")) << "the local control file is deleted";
}

TEST(UpdateRun, RunsThatEndAtOnceCloseNothingAndMakeNoRestartTest) {
  // httpUpdate with an empty URL setting, even with a remembered redirection address.
  {
    TRunWorld w;
    w.Engine->UpdateType = httpUpdate;
    w.Engine->LastURLEntry = {true, "software\\test", "run"};
    // An address is remembered, yet the empty URL setting still ends the run with code 9 instead
    // of falling back to it.
    w.Engine->SetLastURL(w.Srv + "/update.ini");
    // With AppUpdate set, a restart test would log "restart"; its absence from the exact
    // comparison below proves that none was made.
    w.Engine->AppUpdate = true;
    w.Engine->AppName = "app";
    LogRestarts(w);
    EXPECT_EQ(w.Run(), L({S(9, "No URL for update specified")}));
  }
  // No connection open and nucNoConnect.
  {
    TRunWorld w;
    // The default connect mode is left in place, so the run stops after its check: no dial, no
    // download and no closing report.
    w.Connected = false;
    w.Engine->UpdateType = httpUpdate;
    w.Engine->URL = "http://127.0.0.1:9/update.ini";
    w.Engine->AppUpdate = true;
    LogRestarts(w);
    EXPECT_EQ(w.Run(), L({S(3, "Checking for Internet connection")}));
  }
}

// Each row ends a file-mode run differently. A missing control file and a version that is not new
// both report the closing, while a run processed to its end does not; all three still make the
// restart test.
TEST(UpdateRun, ClosingAndTheRestartTestFollowEveryOtherEnd) {
  struct TCase {
    const char* Name;
    TNetUpdateType Type;
    bool Publish;  // whether the control file exists
    const char* Control;
    TLog Tail;  // the reports after "Update control file found" (or after the fetch)
  };
  // The restart test uses the AppUpdate that the previous run left: it is set before each run.
  const std::vector<TCase> cases = {
      {"file mode, control file missing", fileUpdate, false, "",
       L({S(2, "Update control file not found"), S(3, "Closed Internet connection"), "restart"})},
      {"file mode, no new version", fileUpdate, true,
       "[update]\nnewversion=x\nlocalversion=game.exe\n",
       L({S(3, "Update control file found"), S(3, "Version based update found"),
          S(4, "No new version found"), S(3, "Closed Internet connection"), "restart"})},
      {"file mode, processed to the end: no closing", fileUpdate, true,
       "[application]\nappupdate=1\nappname=again\n",
       L({S(3, "Update control file found"), S(5, "New version found : "),
          S(3, "Finished processing update control file"), "restart"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    w.Engine->UpdateType = c.Type;
    w.Engine->URL = w.Srv + "/update.ini";
    if (c.Publish) w.Publish("update.ini", c.Control);
    // Left over from a supposed earlier run: without it the first two rows would have no reason to
    // log "restart", since their control files set no appupdate.
    w.Engine->AppUpdate = true;
    w.Engine->AppName = "previous";
    LogRestarts(w);
    TLog log = w.Run();
    ASSERT_GE(log.size(), 1u);
    // The download line holds this world's own directory, so it is checked apart from the fixed
    // Tail.
    EXPECT_EQ(log.front(), S(3, "Download : " + w.Engine->URL));
    EXPECT_EQ(TLog(log.begin() + 1, log.end()), c.Tail);
  }
}

// Nothing listens on the port, so the connect fails before any control file is asked for; the
// closing report and the restart test must follow all the same.
TEST(UpdateRun, AFailedOpenGoesToClosingWithoutHandles) {
  TRunWorld w;
  w.Engine->UpdateType = ftpUpdate;
  w.Engine->Host = "127.0.0.1";
  w.Engine->Port = 1;  // nothing listens there
  w.Engine->URL = "update.ini";
  w.Engine->AppUpdate = true;
  LogRestarts(w);
  const TLog log = w.Run();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], S(1, "Cannot connect to FTP host"));
  EXPECT_EQ(log[log.size() - 2], S(3, "Closed Internet connection"));
  EXPECT_EQ(log.back(), "restart");
}

// Runs DoUpdate; an error that leaves the run is logged as "error <text>".
TLog RunCatching(TRunWorld& w) {
  // Run would lose its slice of the log when DoUpdate throws, so the cut is made here after the
  // error has been caught and added as a last line.
  const std::size_t from = w.Log.size();
  try {
    w.Engine->DoUpdate();
  } catch (const EPlatformError& e) {
    w.Log.push_back(std::string("error ") + e.what());
  }
  return TLog(w.Log.begin() + static_cast<std::ptrdiff_t>(from), w.Log.end());
}

bool Contains(const TLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// An SZDD file that ends half-way through its stream.
std::string TruncatedSzdd(char lastChar) {
  // The first half keeps the start of the file, so it is still recognized as SZDD while its stream
  // breaks off. lastChar is the letter that the underscore in a name such as broken.ex_ replaced.
  const std::string whole = SzddCompress(PatternBody(20000), lastChar);
  return whole.substr(0, whole.size() / 2);
}

// A date-based update is remembered in the user store once its files are in place, or once
// it was declined; a run whose files failed is offered again by the next run.
TEST(UpdateRun, ADateBasedUpdateIsRememberedOnlyWhenDoneOrDeclined) {
  struct TCase {
    const char* Name;
    TNetUpdateType Type;
    std::string Rest;  // the control file after [update]; "<base>" is where the files are
    std::vector<int> Answers;
    bool Remembered;
  };
  // The url keeps its <base> mark until the loop knows the server's address. extra is appended
  // after targetdir and so still belongs to [file1], which is where compressed=1 has to stand.
  auto oneFile = [](const std::string& name, const std::string& extra = "") {
    return "[files]\ncount=1\n[file1]\nurl=<base>" + name + "\ntargetdir={APP}\\data\n" + extra;
  };
  // Declined rows point at a missing file on purpose: had the run tried to fetch it, the date
  // would not be remembered.
  const std::vector<TCase> cases = {
      {"http, every file arrived", httpUpdate, oneFile("good.bin"), {}, true},
      {"http, a file answered 404", httpUpdate, oneFile("missing.bin"), {}, false},
      {"file copy, every file arrived", fileUpdate, oneFile("good.bin"), {}, true},
      {"file copy, a file that is missing", fileUpdate, oneFile("missing.bin"), {}, false},
      {"a cabinet that does not extract", httpUpdate, oneFile("bad.cab"), {}, false},
      {"a compressed file that does not expand",
       httpUpdate,
       oneFile("broken.ex_", "compressed=1\n"),
       {},
       false},
      {"an error leaves the run", fileUpdate, "[files]\ncount=many\n", {}, false},
      {"the query answered No",
       httpUpdate,
       "[action]\nquery=Now?\n" + oneFile("missing.bin"),
       {mrNo},
       true},
      {"the files declined", httpUpdate, oneFile("missing.bin"), {mrNo}, true},
  };
  int32_t date = 0;
  // The date the control file gives, 15/03/2001, in the number form that GetLastDate returns.
  ASSERT_TRUE(TryEncodeDate(2001, 3, 15, date));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh world has an empty store, so nothing is remembered before the first run, and both
    // runs of a row share that store.
    TRunWorld w;
    THttpTestServer server({w.Srv});
    w.Publish("good.bin", "good");
    w.Publish("bad.cab", "MSCF but not really a cabinet");
    w.Publish("broken.ex_", TruncatedSzdd('e'));
    std::string rest = c.Rest;
    const std::string base = c.Type == httpUpdate ? server.Url("/") : w.Srv + "/";
    // Six is the length of "<base>". The row with count=many has no mark and is left unchanged.
    if (const auto at = rest.find("<base>"); at != std::string::npos) rest.replace(at, 6, base);
    w.Publish("update.ini", "[update]\ndate=15/03/2001\n" + rest);
    w.Engine->UpdateType = c.Type;
    w.Engine->URL = base + "update.ini";
    w.Engine->ExtractCAB = true;
    w.Engine->LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
    // A silent run asks nothing about files, so rows with an answer need a prompting mode for the
    // question to come.
    if (!c.Answers.empty()) w.Engine->UpdateUpdate = nuuPromptOnce;

    w.Host.Answers.assign(c.Answers.begin(), c.Answers.end());
    const TLog first = RunCatching(w);
    // The report of the due update comes where it always came: right after the date was read.
    const auto found = std::find(first.begin(), first.end(), S(3, "Date based update found"));
    // These must be fatal: the next lines read the entry after the found one, which would be past
    // the end otherwise.
    ASSERT_NE(found, first.end());
    ASSERT_NE(found + 1, first.end());
    EXPECT_EQ(*(found + 1), S(5, "New version found : 15/03/2001"));
    EXPECT_EQ(w.Engine->GetLastDate(), c.Remembered ? date : kDefaultDate1980);

    // The first run used up the scripted answers, so the same script is loaded again.
    w.Host.Answers.assign(c.Answers.begin(), c.Answers.end());
    const TLog second = RunCatching(w);
    // The second run shows the effect: the same control file is no longer news when the date was
    // remembered, and is offered again when it was not.
    EXPECT_EQ(Contains(second, S(4, "No new version found")), c.Remembered);
    EXPECT_EQ(Contains(second, S(5, "New version found : 15/03/2001")), !c.Remembered);
  }
}

// A compressed file that is SZDD but does not expand stays compressed and is named in a
// report; a file that is not SZDD at all stays as it is, without a word.
TEST(UpdateRun, ACompressedFileThatDoesNotExpandIsReportedAndKept) {
  for (const TNetUpdateType type : {httpUpdate, fileUpdate}) {
    SCOPED_TRACE(type == httpUpdate ? "http" : "file copy");
    TRunWorld w;
    THttpTestServer server({w.Srv});
    const std::string game = PatternBody(30000);
    w.Publish("game.ex_", SzddCompress(game, 'e'));
    const std::string broken = w.Publish("broken.ex_", TruncatedSzdd('e'));
    w.Publish("plain.ex_", "plain bytes, not compressed");
    const std::string base = type == httpUpdate ? server.Url("/") : w.Srv + "/";
    std::string ini = "[files]\ncount=3\n";
    const char* const names[] = {"game.ex_", "broken.ex_", "plain.ex_"};
    for (int i = 0; i < 3; ++i) {
      // Sections are numbered from 1, so names[0] goes into [file1].
      ini += "[file" + std::to_string(i + 1) + "]\nurl=" + base + names[i] +
             "\ntargetdir=" + w.App + "/files\ncompressed=1\n";
    }
    w.Publish("update.ini", ini);
    w.Engine->UpdateType = type;
    w.Engine->URL = base + "update.ini";
    LogRestarts(w);
    const TLog statuses = TRunWorld::Statuses(w.Run());

    // The report joins directory and name with a backslash, although the file lies at
    // files/broken.ex_ on disk.
    const std::string report =
        S(2, "Cannot expand compressed file " + w.App + "/files\\broken.ex_");
    // Exactly one report for three files shows that the plain file, which is kept unexpanded too,
    // is passed over in silence.
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& l) {
                              return l.find("Cannot expand") != std::string::npos;
                            }),
              1);
    const auto at = std::find(statuses.begin(), statuses.end(), report);
    ASSERT_NE(at, statuses.end());
    EXPECT_EQ(*(at - 1), S(3, "Download : " + base + "broken.ex_")) << "reported at its download";
    EXPECT_TRUE(Contains(statuses, S(3, "Finished processing update control file")));
    EXPECT_EQ(ReadFile(w.App + "/files/game.exe"), game);
    EXPECT_EQ(ReadFile(w.App + "/files/broken.ex_"), ReadFile(broken));
    EXPECT_EQ(ReadFile(w.App + "/files/plain.ex_"), "plain bytes, not compressed");
    // The expanded game.exe replaces game.ex_, and the two others keep their names; a leftover
    // temporary file would show up as a fourth entry.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(w.App + "/files"))
      left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"broken.ex_", "game.exe", "plain.ex_"}));
  }
}

TEST(UpdateRun, ADateThatDoesNotConvertIsNoUpdateWithoutARememberedDate) {
  TRunWorld w;
  // Differs from the engine's DateFormat, so a format that was not put back would show at the end.
  w.Dates.ShortDateFormat = "yyyy-mm-dd";
  w.Engine->DateFormat = "dd/mm/yyyy";
  w.Engine->URL = w.Srv + "/update.ini";
  // February has no 31st day, so the text fits dd/mm/yyyy but is no date; the message must then
  // stay unshown.
  w.Publish("update.ini", "[update]\ndate=31/02/2001\n[action]\nmsg=never shown\n");
  const TLog log = w.Run();
  EXPECT_EQ(TLog(log.begin() + 1, log.end()),
            L({S(3, "Update control file found"), S(3, "Date based update found"),
               S(4, "No new version found"), S(3, "Closed Internet connection")}));
  EXPECT_EQ(w.Dates.ShortDateFormat, "yyyy-mm-dd") << "the earlier format is installed again";
}

// Every instruction of [action] in one file, with the order of what the player sees.
const char* const kActions =
    "[action]\n"
    "msg=Version 2 is here.\n"
    "htmldlg={TMP}\\news.html\n"
    "runbefore=\"{APP}\\pre tool\" /q\n"
    "query=Install it now?\n"
    "updateURL={APP}\\next.ini\n"
    "showURL=http://127.0.0.1/page.html\n"
    "runafter={APP}\\post.exe\n";

// One control file holds all the steps of kActions, and the rows vary the answers. The expected
// log is built step by step from the row's flags, so its order here is the order the engine must
// keep.
TEST(UpdateRun, ActionsComeInOrderWithTheirBoxes) {
  struct TCase {
    const char* Name;
    std::vector<int> Answers;  // query, web page
    bool AskUrl;
    bool Finished;
    bool Opened;
  };
  const std::vector<TCase> cases = {
      {"yes to both", {mrYes, mrYes}, true, true, true},
      {"query closed without an answer goes on", {mrCancel, mrNo}, true, true, false},
      {"web page without asking", {mrYes}, false, true, true},
      {"query answered no ends the run", {mrNo}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    w.Engine->LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
    w.Engine->URL = w.Srv + "/update.ini";
    // AskURL=0 must follow kActions directly, while the [action] section is still open; after
    // [application] it would belong to that section.
    w.Publish("update.ini", std::string(kActions) + (c.AskUrl ? "" : "AskURL=0\n") +
                                "[application]\nappupdate=1\nappname={APP}\\game\n");
    w.Host.Answers.assign(c.Answers.begin(), c.Answers.end());
    // The message box comes before the query, so its answer goes to the front: {mrCancel, mrNo}
    // becomes {mrOk, mrCancel, mrNo}.
    w.Host.Answers.push_front(mrOk);  // the message box
    LogRestarts(w);
    const TLog log = w.Run();
    // The page address keeps its backslash after conversion, while the programs below are expected
    // with forward slashes.
    const std::string tmp = w.Engine->ConvertPrefixes("{TMP}");
    // Programs get the paths that prefixes gave in the system's form.
    const std::string cwd = w.Dirs.CurrentDirectory();

    TLog expected = {S(3, "Download : " + w.Engine->URL),
                     S(3, "Update control file found"),
                     S(5, "New version found : "),
                     S(3, "Found message instruction in control file"),
                     "box information ok ok Version 2 is here.",
                     S(7, "Found HTML dialog instruction in control file"),
                     "html " + tmp + "\\news.html",
                     "exec \"" + cwd + "/pre tool\" /q",
                     S(3, "Found query instruction in control file")};
    // A closed query box gives mrCancel and lets the run go on; mrNo ends it.
    expected.push_back(std::string("box information yes-no ") + ModalResultName(c.Answers[0]) +
                       " Install it now?");
    if (c.Finished) {
      expected.push_back(S(3, "Found URL redirection instruction in control file"));
      // The row that does not ask has a single answer, so Answers[1] may be read just when a box
      // is expected.
      if (c.AskUrl)
        expected.push_back(std::string("box information yes-no ") + ModalResultName(c.Answers[1]) +
                           " Would you like to go to the webpage?");
      // Declining the web page skips its report and the opening, but runafter still follows.
      if (c.Opened) {
        expected.push_back(S(3, "Found URL show instruction in control file"));
        expected.push_back("open http://127.0.0.1/page.html");
      }
      expected.push_back("exec " + cwd + "/post.exe");
      expected.push_back(S(3, "Finished processing update control file"));
      expected.push_back("restart");
    } else {
      // After a refused query no restart is expected either, since AppUpdate stays false.
      expected.push_back(S(3, "Closed Internet connection"));
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(w.Engine->AppUpdate, c.Finished);
    EXPECT_EQ(w.Engine->GetLastURL(), c.Finished ? "{APP}\\next.ini" : "")
        << "the redirection is remembered unconverted";
    EXPECT_FALSE(fs::exists(w.Tmp + "/update.ini")) << "the copy goes on every end";
  }
}

// However a run ends, the local copy of the control file goes; the publisher's file stays, also
// when the address names a file in the temporary directory itself (the copy is then that file).
TEST(UpdateRun, TheLocalControlCopyGoesOnEveryEndButThePublishersFileStays) {
  struct TCase {
    const char* Name;
    const char* Control;
    bool Validate;  // an OnCustomValidate that refuses
    bool Throws;
  };
  const std::vector<TCase> cases = {
      {"no update due", "[update]\nnewversion=x\nlocalversion=game.exe\n", false, false},
      {"declined by the query", "[action]\nquery=Install?\n", false, false},
      {"validated away", "[action]\nmsg=never\n", true, false},
      {"an error leaves the run", "[files]\ncount=abc\n", false, true},
      {"processed to the end", "[action]\nrunafter=after\n", false, false},
  };
  for (const auto& c : cases) {
    // Each ending runs twice: with a control file to be copied into the temporary directory, and
    // with one that already lies where the copy would go.
    for (const bool inTemp : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (inTemp ? ", control file in {TMP}" : ""));
      TRunWorld w;
      const std::string published = (inTemp ? w.Tmp : w.Srv) + "/update.ini";
      WriteFile(published, c.Control);
      // The state before the run, whose inode number identifies the file afterwards.
      struct stat before {};
      ASSERT_EQ(::stat(published.c_str(), &before), 0);
      w.Engine->URL = inTemp ? std::string("{TMP}\\update.ini") : published;
      // Without a scripted answer the box would give mrCancel, which lets a query go on; the
      // declined row needs a real No.
      w.Host.Answers = {mrNo};
      if (c.Validate)
        w.Engine->OnCustomValidate = [](TNetUpdate&, const std::string&, const std::string&,
                                        bool& allow) { allow = false; };
      LogRestarts(w);
      if (c.Throws) {
        EXPECT_THROW(w.Run(), EPlatformError);
      } else {
        w.Run();
      }
      if (inTemp) {
        // Neither deleted nor copied over itself: the same file, untouched.
        struct stat after {};
        ASSERT_EQ(::stat(published.c_str(), &after), 0) << "the publisher's file was deleted";
        // Contents alone could match after a copy was renamed over the file; the inode number
        // would then differ.
        EXPECT_EQ(after.st_ino, before.st_ino);
      } else {
        EXPECT_FALSE(fs::exists(w.Tmp + "/update.ini"));
      }
      EXPECT_EQ(ReadFile(published), c.Control);
    }
  }
}

TEST(UpdateRun, TheNextRunStartsFromTheRedirection) {
  TRunWorld w;
  w.Engine->LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
  w.Engine->URL = w.Srv + "/first.ini";
  // From app, the .. leads to the test directory and then to srv, so the redirection reaches
  // second.ini through a prefix and a relative step.
  w.Publish("first.ini", "[action]\nupdateURL={APP}\\..\\srv\\second.ini\n");
  w.Publish("second.ini", "[action]\nmsg=second\n");
  const TLog first = w.Run();
  EXPECT_EQ(first.front(), S(3, "Download : " + w.Srv + "/first.ini"));
  // URL still names first.ini; the address remembered by the first run takes its place.
  const TLog second = w.Run();
  // The prefix is converted when the address is used, and the .. stays in the reported path.
  EXPECT_EQ(second.front(),
            S(3, "Download : " + w.Engine->ConvertPrefixes("{APP}") + "\\..\\srv\\second.ini"));
  EXPECT_NE(std::find(second.begin(), second.end(), "box information ok cancel second"),
            second.end());
}

TEST(UpdateRun, HtmlDialogWithoutViewerShowsNothingAndAFailingViewerLeavesTheRun) {
  TRunWorld w;
  w.Engine->URL = w.Srv + "/update.ini";
  w.Publish("update.ini", "[action]\nhtmldlg=page.html\nrunafter=after\n");
  // A false result stands for a missing viewer: the run goes on to runafter.
  w.Host.OnHtml = [](const std::string&) { return false; };
  TLog log = w.Run();
  EXPECT_NE(std::find(log.begin(), log.end(), "exec after"), log.end());

  // A viewer that throws is different: the error passes out of DoUpdate.
  w.Host.OnHtml = [](const std::string&) -> bool {
    throw EPlatformError(ecHtml, "The page viewer refused page.html");
  };
  const std::size_t before = w.Log.size();
  try {
    w.Run();
    ADD_FAILURE() << "no error";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecHtml);
  }
  // The host logs the page before it calls OnHtml, so this line is there although the viewer
  // failed, and nothing may follow it.
  EXPECT_EQ(w.Log.back(), "html page.html") << "no later step runs";
  EXPECT_GT(w.Log.size(), before);
}

// Three due files for the prompting modes and the file-list handler.
struct TThreeFiles {
  // extra goes between [application] and [files], so it has to consist of whole sections ending in
  // a newline. The object only sets up the world in its constructor; it keeps nothing.
  explicit TThreeFiles(TRunWorld& w, const std::string& extra = "") {
    w.Engine->URL = w.Srv + "/update.ini";
    std::string ini = "[action]\nrunafter=after\n[application]\nappupdate=1\nappname=game\n" +
                      extra + "[files]\ncount=3\n";
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      // The files are f1.bin to f3.bin with matching descriptions, and they go straight into the
      // App directory.
      w.Publish("f" + n + ".bin", "content " + n);
      ini += "[file" + n + "]\nurl=" + w.Srv + "/f" + n + ".bin\ndescr=File " + n +
             "\ntargetdir=" + w.App + "\n";
    }
    w.Publish("update.ini", ini);
  }
};

// One flag for each file in order: {true, false, true} means that f2.bin did not arrive.
std::vector<bool> Downloaded(const TRunWorld& w) {
  std::vector<bool> out;
  for (int i = 1; i <= 3; ++i) out.push_back(fs::exists(w.App + "/f" + std::to_string(i) + ".bin"));
  return out;
}

TEST(UpdateRun, PromptingModes) {
  struct TCase {
    const char* Name;
    TNetUpdateUpdate Mode;
    std::vector<int> Answers;
    size_t Boxes;
    std::vector<bool> Files;
  };
  // A closed box counts as No for the file question, unlike for the query of [action], where it
  // lets the run go on.
  const std::vector<TCase> cases = {
      {"once, yes: one question, all files", nuuPromptOnce, {mrYes}, 1, {true, true, true}},
      {"once, no: no file, the run goes on", nuuPromptOnce, {mrNo}, 1, {false, false, false}},
      {"once, closed: like no", nuuPromptOnce, {mrCancel}, 1, {false, false, false}},
      {"all, second declined", nuuPromptAll, {mrYes, mrNo, mrYes}, 3, {true, false, true}},
      {"silent", nuuSilent, {}, 0, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    TThreeFiles files(w);
    w.Engine->UpdateUpdate = c.Mode;
    w.Host.Answers.assign(c.Answers.begin(), c.Answers.end());
    LogRestarts(w);
    const TLog log = w.Run();
    TLog boxes;
    for (const auto& line : log)
      if (line.rfind("box ", 0) == 0) boxes.push_back(line);
    // Fatal, because the checks below index into the boxes.
    ASSERT_EQ(boxes.size(), c.Boxes);
    if (c.Mode == nuuPromptOnce) {
      EXPECT_EQ(boxes[0], std::string("box confirmation yes-no ") + ModalResultName(c.Answers[0]) +
                              " Download updates files ?");
    }
    if (c.Mode == nuuPromptAll) {
      EXPECT_EQ(boxes[1], "box confirmation yes-no no Download update file : f2.bin");
    }
    EXPECT_EQ(Downloaded(w), c.Files);
    // Declined files do not stop runafter nor the handover.
    EXPECT_NE(std::find(log.begin(), log.end(), "exec after"), log.end());
    EXPECT_EQ(log.back(), "restart");
  }
}

TEST(UpdateRun, OwnerEventsValidateProcessAndChooseFiles) {
  // Validation refused: closing without "Finished", the previous AppUpdate decides the restart.
  {
    TRunWorld w;
    TThreeFiles files(w, "[custom]\nvalidatemsg=vm\nvalidateparam=vp\n");
    // The control file says appupdate=1, but the refusal comes before that is taken over; the
    // false set here decides, and no restart is logged.
    w.Engine->AppUpdate = false;
    std::string seen;
    w.Engine->OnCustomValidate = [&](TNetUpdate& sender, const std::string& msg,
                                     const std::string& param, bool& allow) {
      EXPECT_EQ(&sender, w.Engine.get());
      // allow comes in as true, so refusing takes an explicit false.
      EXPECT_TRUE(allow);
      seen = msg + "|" + param;
      allow = false;
    };
    LogRestarts(w);
    const TLog log = w.Run();
    EXPECT_EQ(seen, "vm|vp");
    EXPECT_EQ(TLog(log.end() - 2, log.end()),
              L({S(5, "New version found : "), S(3, "Closed Internet connection")}));
    EXPECT_EQ(Downloaded(w), (std::vector<bool>{false, false, false}));
  }
  // Processing and a file list that excludes the second file.
  {
    TRunWorld w;
    TThreeFiles files(w, "[custom]\nprocessmsg=pm\nprocessparam=pp\n");
    std::string processed;
    std::vector<std::string> offered;
    w.Engine->OnCustomProcess = [&](TNetUpdate&, const std::string& msg, const std::string& param) {
      processed = msg + "|" + param;
    };
    w.Engine->OnGetFileList = [&](TNetUpdate&, std::vector<std::string>& list) {
      // The list holds the descriptions in file order. Emptying an entry excludes that file, while
      // the list keeps its length.
      offered = list;
      list[1].clear();
    };
    LogRestarts(w);
    const TLog log = w.Run();
    EXPECT_EQ(processed, "pm|pp");
    EXPECT_EQ(offered, (std::vector<std::string>{"File 1", "File 2", "File 3"}));
    EXPECT_EQ(Downloaded(w), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& l) { return l.find("f2.bin") != std::string::npos; }),
        0)
        << "an excluded file is not even announced";
  }
}

// The missing second file affects neither the first nor the third. It only takes back the handover
// that appupdate=1 had asked for, so no restart is tested.
TEST(UpdateRun, AFailedDownloadClearsAppUpdate) {
  TRunWorld w;
  TThreeFiles files(w);
  // Removed after the control file was written, so the entry stays and its source is gone.
  fs::remove(w.Srv + "/f2.bin");
  LogRestarts(w);
  const TLog log = w.Run();
  EXPECT_NE(
      std::find(log.begin(), log.end(), S(2, "Cannot download update file " + w.Srv + "/f2.bin")),
      log.end());
  EXPECT_EQ(Downloaded(w), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(w.Engine->AppUpdate);
  EXPECT_EQ(log.back(), S(3, "Finished processing update control file")) << "no restart";
}

TEST(UpdateRun, FilesThatAreNotDueAreNotAnnouncedButGetTheirDirectory) {
  TRunWorld w;
  w.Engine->URL = w.Srv + "/update.ini";
  w.Publish("a.bin", "a");
  // Section and key names vary in case here and are still found. The version has three numbers,
  // and the entry is not due although a.exe does not exist.
  w.Publish("update.ini", "[FILES]\nCount=2\n[File1]\nurl=" + w.Srv +
                              "/a.bin\nnewversion=1,0,0\nlocalversion=a.exe\ntargetdir=" + w.App +
                              "/made\n[file2]\ntargetdir=" + w.App + "/notmade\n");
  const TLog log = w.Run();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.find("Download update for") != std::string::npos;
                          }),
            0);
  EXPECT_TRUE(fs::is_directory(w.App + "/made"));
  EXPECT_FALSE(fs::exists(w.App + "/notmade")) << "an entry without url is skipped entirely";
  EXPECT_FALSE(fs::exists(w.App + "/made/a.bin"));
}

TEST(UpdateRun, BadCountsAndShortFileListsLeaveTheRunWithAClearError) {
  struct TCase {
    const char* Name;
    const char* Count;
    bool Handler;
    const char* Message;  // part of the error's text
  };
  const std::vector<TCase> cases = {
      {"count not a number", "abc", false, "'abc' is not a valid integer value"},
      {"count not a number, with a file list", "3x", true, "'3x' is not a valid integer value"},
      {"file list emptied by the handler", "3", true, "file list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    TThreeFiles files(w);
    std::string ini = ReadFile(w.Srv + "/update.ini");
    // Seven is the length of "count=3"; the rest of the control file stays as TThreeFiles wrote
    // it.
    ini.replace(ini.find("count=3"), 7, std::string("count=") + c.Count);
    w.Publish("update.ini", ini);
    if (c.Handler)
      w.Engine->OnGetFileList = [](TNetUpdate&, std::vector<std::string>& list) { list.clear(); };
    LogRestarts(w);
    try {
      w.Run();
      ADD_FAILURE() << "no error";
    } catch (const EPlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::find(w.Log.begin(), w.Log.end(), "exec after"), w.Log.end());
    EXPECT_EQ(std::find(w.Log.begin(), w.Log.end(), "restart"), w.Log.end());
    EXPECT_EQ(Downloaded(w), (std::vector<bool>{false, false, false}));
  }
}

TEST(UpdateRun, AnErrorInAnHttpRunStillClosesTheConnectionAndHangsUp) {
  TRunWorld w;
  THttpTestServer server({w.Srv});
  // A closed connection that can be dialled, together with the hangup mode, makes the run open a
  // line that it must give back after the error.
  w.Connected = false;
  w.CanDial = true;
  w.Engine->UpdateType = httpUpdate;
  w.Engine->UpdateConnect = nucConnectSilentHangup;
  w.Engine->URL = server.Url("/update.ini");
  w.Publish("update.ini", "[files]\ncount=many\n");
  EXPECT_THROW(w.Run(), EPlatformError);
  ASSERT_GE(w.Log.size(), 3u);
  EXPECT_EQ(w.Log[1], S(3, "Open Internet connection"));
  EXPECT_EQ(w.Log[2], "dial");
  // The error strikes at the file instruction; hanging up comes before the closing report.
  EXPECT_EQ(TLog(w.Log.end() - 3, w.Log.end()),
            L({S(3, "Found file update instruction in control file"), "hangup",
               S(3, "Closed Internet connection")}));
  EXPECT_FALSE(w.Connected);
}

// The count is the largest 32-bit signed value, but one section exists. The handler must see a
// list of one entry, not one sized by the count, and the run must still end normally.
TEST(UpdateRun, AHugeCountCostsNothing) {
  TRunWorld w;
  w.Engine->URL = w.Srv + "/update.ini";
  w.Publish("a.bin", "a");
  w.Publish("update.ini", "[files]\ncount=2147483647\n[file1]\nurl=" + w.Srv +
                              "/a.bin\ntargetdir=" + w.App + "\ndescr=A\n");
  std::size_t listSize = 0;
  w.Engine->OnGetFileList = [&](TNetUpdate&, std::vector<std::string>& list) {
    listSize = list.size();
  };
  const TLog log = w.Run();
  EXPECT_EQ(listSize, 1u);
  EXPECT_TRUE(fs::exists(w.App + "/a.bin"));
  EXPECT_EQ(log.back(), S(3, "Finished processing update control file"));
}

TEST(UpdateRun, DownloadedCabinetsAreExtractedAndDeletedOrKeptAfterAnError) {
  struct TCase {
    const char* Name;
    bool ExtractCab;
    bool Valid;
    bool CabinetStays;
    bool Extracted;
  };
  const std::vector<TCase> cases = {
      {"extracted and deleted", true, true, false, true},
      {"damaged: reported with code 8 and kept", true, false, true, false},
      {"extraction off: kept as downloaded", false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    w.Engine->ExtractCAB = c.ExtractCab;
    w.Engine->URL = w.Srv + "/update.ini";
    if (c.Valid) {
      // The mixed case of the extension shows that .CaB is still taken as a cabinet.
      MakeCabinet(w.Srv + "/Game.CaB", w.Dir / "scratch");
    } else {
      // Starts with the letters of a cabinet's signature but holds no valid structure, so
      // extraction has to fail.
      w.Publish("Game.CaB", "MSCF but not really a cabinet");
    }
    w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + w.Srv + "/Game.CaB\ntargetdir=" +
                                w.App + "/game\n[action]\nrunafter=after\n");
    const TLog log = w.Run();
    const std::string cabinet = w.App + "/game\\Game.CaB";
    EXPECT_EQ(fs::exists(w.App + "/game/Game.CaB"), c.CabinetStays);
    EXPECT_EQ(fs::exists(w.App + "/game/a.txt"), c.Extracted);
    if (c.Extracted) {
      EXPECT_EQ(ReadFile(w.App + "/game/b.txt"), "beta");
    }
    const bool reported = std::find(log.begin(), log.end(),
                                    S(8, "Error decompressing CAB file " + cabinet)) != log.end();
    EXPECT_EQ(reported, c.ExtractCab && !c.Valid);
    EXPECT_NE(std::find(log.begin(), log.end(), "exec after"), log.end()) << "the run goes on";
  }
}

TEST(UpdateRun, AFileThatCannotBeWrittenLeavesTheRunAndClosesTheConnection) {
  TRunWorld w;
  THttpTestServer server({w.Srv});
  w.Publish("data.bin", "data");
  // A regular file in the directory's place makes the write fail whatever the user's permissions
  // are.
  WriteFile(w.App + "/blocked", "a file where the target directory should be");
  w.Engine->UpdateType = httpUpdate;
  w.Engine->URL = server.Url("/update.ini");
  w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + server.Url("/data.bin") +
                              "\ntargetdir=" + w.App + "/blocked\n[action]\nrunafter=after\n");
  try {
    w.Run();
    ADD_FAILURE() << "no error";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecInOut) << e.what();
  }
  // The error leaves the run, but the closing report comes first, and runafter is not reached.
  EXPECT_EQ(w.Log.back(), S(3, "Closed Internet connection"));
  EXPECT_EQ(std::find(w.Log.begin(), w.Log.end(), "exec after"), w.Log.end());
  EXPECT_EQ(ReadFile(w.App + "/blocked"), "a file where the target directory should be");
}

// Regular files below a directory (its subdirectories included): what a run left there.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) names.push_back(e.path().filename().string());
  return names;
}

// The control file is read up to 8 MiB: a longer one is stopped at its first byte beyond that,
// by HTTP (announced or not) and as a file copy, leaves nothing in the temporary directory and
// ends the run as a missing one does; one of exactly 8 MiB is still taken.
TEST(UpdateRun, AControlFileBeyondEightMebibytesIsNotTaken) {
  // 8u << 20 is 8388608 bytes; the row without a length asks the server for 8388609, one more.
  constexpr std::size_t kLimit = 8u << 20;
  // The last character opens a comment line, so the padding changes nothing in what the control
  // file says and the message is still shown.
  const std::string head = "[action]\nmsg=read\n;";
  auto control = [&](std::size_t size) { return head + std::string(size - head.size(), 'x'); };
  struct TCase {
    const char* Name;
    TNetUpdateType Type;
    const char* Path;  // below the server's or the file system's root
    bool Taken;
  };
  const std::vector<TCase> cases = {
      {"http, exactly 8 MiB", httpUpdate, "/exact.ini", true},
      {"http, 9 MiB announced", httpUpdate, "/large.ini", false},
      {"http, 8 MiB + 1 without a length", httpUpdate, "/_/nolength/8388609", false},
      {"file, exactly 8 MiB", fileUpdate, "/exact.ini", true},
      {"file, 9 MiB", fileUpdate, "/large.ini", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunWorld w;
    w.Publish("exact.ini", control(kLimit));
    w.Publish("large.ini", control(9u << 20));
    THttpTestServer server({w.Srv});
    w.Engine->UpdateType = c.Type;
    w.Engine->URL = c.Type == httpUpdate ? server.Url(c.Path) : w.Srv + c.Path;
    int32_t lastPos = 0;
    // Keeps the last reported position, which shows how far a refused fetch got.
    w.Engine->OnFileProgress = [&](TNetUpdate&, const std::string&, int32_t pos, int32_t) {
      lastPos = pos;
    };
    const TLog statuses = TRunWorld::Statuses(w.Run());
    // An HTTP run reports its connection check first, so the download line is searched for instead
    // of taken as the first.
    const auto fetched =
        std::find(statuses.begin(), statuses.end(), S(3, "Download : " + w.Engine->URL));
    ASSERT_NE(fetched, statuses.end());
    if (c.Taken) {
      EXPECT_EQ(fetched[1], S(3, "Update control file found"));
      // The box proves that the file was not just fetched but also read.
      EXPECT_NE(std::find(w.Log.begin(), w.Log.end(), "box information ok cancel read"),
                w.Log.end());
    } else {
      EXPECT_EQ(TLog(fetched + 1, statuses.end()),
                L({S(2, "Update control file too large"), S(3, "Closed Internet connection")}));
      EXPECT_LE(lastPos, static_cast<int32_t>(kLimit)) << "nothing beyond the limit was taken";
    }
    // This holds for the accepted rows too, since the local copy goes at the end of the run.
    EXPECT_EQ(FilesBelow(w.Tmp), std::vector<std::string>{}) << "no partial or whole copy left";
  }
}

}  // namespace
}  // namespace zen::test
