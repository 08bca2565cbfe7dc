/*
 * Checks how a command line is cut into arguments and how the program it names is found. The
 * splitting tests feed tables of lines to SplitCommandLine and compare whole argument lists. The
 * lookup tests give ResolveCommandLine a TProgramLookup whose callbacks answer from memory, so no
 * file has to exist. One of them compares the resolved arguments, the other records the paths that
 * were asked for and their order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/cmdline.h"

namespace zen {
namespace {

using TArgs = std::vector<std::string>;

struct TSplitCase {
  const char* Name;
  std::string Line;
  TArgs Expected;
};

// EXPECT_EQ lets the loop go on after a failure, so one run reports every bad row, and the trace
// gives its name.
void ExpectSplits(const std::vector<TSplitCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitCommandLine(c.Line), c.Expected);
  }
}

// A quote switches quoting on or off and is dropped, and the control characters tried here
// separate arguments as a blank does. An argument that ends up without characters disappears, so
// "" yields nothing. A backslash does not escape: in a\"b c" the quote opens, the blank is kept,
// and the result is a\b c. The explicit length in the last row keeps the NUL and the byte after it
// in the string.
TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  ExpectSplits({
      {"empty", "", {}},
      {"blanks_only", " \t\r\n ", {}},
      {"plain_words", "prog a b", {"prog", "a", "b"}},
      {"control_chars_separate",
       "prog\x01"
       "a\x1f"
       "b",
       {"prog", "a", "b"}},
      {"leading_and_repeated_blanks", "   prog    a  ", {"prog", "a"}},
      {"quoted_blank_kept",
       "\"C:\\Program Files\\upd.exe\" 12",
       {"C:\\Program Files\\upd.exe", "12"}},
      {"quotes_dropped_and_joined", "ab\"c d\"ef", {"abc def"}},
      {"two_quotes_alone_are_no_argument", "prog \"\" x", {"prog", "x"}},
      {"two_quotes_at_end", "prog \"\"", {"prog"}},
      {"four_quotes", "prog \"\"\"\" x", {"prog", "x"}},
      {"two_quotes_before_word", "\"\"abc", {"abc"}},
      {"empty_quotes_inside_word", "a\"\"b", {"ab"}},
      {"unclosed_quote_runs_to_end", "prog \"a b", {"prog", "a b"}},
      {"lone_quote_at_end", "prog \"", {"prog"}},
      {"backslash_is_ordinary", "a\\\"b c\"", {"a\\b c"}},
      {"high_bytes_are_not_blanks", "\xe9t\xe9 \xa0x", {"\xe9t\xe9", "\xa0x"}},
      {"line_ends_at_nul", std::string("a b\0c", 5), {"a", "b"}},
  });
}

// The self-updater's command line as the handoff writes it, read back.
TEST(SplitCommandLine, ReadsTheHandoffLine) {
  // In the last row the quote after x opens a quoted part that holds the blank, the next one
  // closes it before c, and the final one opens an empty part. That gives the single argument "x
  // c". In "empty_components" the closing "" adds no argument, so a reader of this line finds
  // three arguments, not four.
  ExpectSplits({
      {"example",
       R"("C:\TEMP\upd.exe" 1234 "C:\Games\Quelmar\ZentrelLoader.exe" "C:\TEMP\new.cab")",
       {"C:\\TEMP\\upd.exe", "1234", "C:\\Games\\Quelmar\\ZentrelLoader.exe", "C:\\TEMP\\new.cab"}},
      {"temp_with_blanks",
       R"("/tmp/my dir\upd.exe" 7 "app" "x.ex_")",
       {"/tmp/my dir\\upd.exe", "7", "app", "x.ex_"}},
      {"empty_components", R"("/t\upd.exe" 7 "app" "")", {"/t\\upd.exe", "7", "app"}},
      {"several_components",
       R"("/t\upd.exe" 7 "app" "a.ex_" "b.cab" "c.ex_")",
       {"/t\\upd.exe", "7", "app", "a.ex_", "b.cab", "c.ex_"}},
      {"blank_separated_names_stay_one",
       R"("/t\upd.exe" 7 "app" "a.ex_ b.ex_")",
       {"/t\\upd.exe", "7", "app", "a.ex_ b.ex_"}},
      // AppName app" x and AppComps c: the quote ends the value early.
      {"embedded_quote_splits",
       R"("/t\upd.exe" 7 "app" x" "c")",
       {"/t\\upd.exe", "7", "app", "x c"}},
  });
}

TEST(SplitCommandLine, LongArgumentsStayWhole) {
  // Three times kMaxArgumentLength, once quoted and once plain, shows that neither form is cut or
  // broken up at that length.
  const std::string longName(3 * kMaxArgumentLength, 'n');
  EXPECT_EQ(SplitCommandLine("prog \"" + longName + "\" " + longName),
            (TArgs{"prog", longName, longName}));
}

// The POSIX mapping of engine paths (platform/dirs.h NativePath): every backslash becomes '/'.
std::string SlashPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) c = c == '\\' ? '/' : c;
  return out;
}

// Which program a command line names, against a given set of acceptable files; the files
// themselves are tried in tests/szdd/process_test.cpp.
TEST(ResolveCommandLine, FindsTheProgramAmongThePrefixesAndDirectories) {
  // Programs holds the paths that count as programs, written with '/' because they are compared
  // after NativePath. An empty Expected means that no program was found. In
  // "shortest_acceptable_prefix_wins" /h/My is accepted first, so the rest of the path turns into
  // arguments. A quoted name is tried whole, without its shorter prefixes. The rows with an empty
  // name accept "/app/", so joining a directory with nothing would show up as a wrong match.
  struct TCase {
    const char* Name;
    std::string Line;
    std::set<std::string> Programs;
    TArgs Expected;
  } cases[] = {
      {"two_blanks_unquoted",
       "/h/My Games/Quel mar/game",
       {"/h/My Games/Quel mar/game"},
       {"/h/My Games/Quel mar/game"}},
      {"arguments_after_blanks",
       "/h/My Games/Quel mar/game -x \"a b\"  c",
       {"/h/My Games/Quel mar/game"},
       {"/h/My Games/Quel mar/game", "-x", "a b", "c"}},
      {"shortest_acceptable_prefix_wins",
       "/h/My Games/Quel mar/game -x",
       {"/h/My", "/h/My Games/Quel mar/game"},
       {"/h/My", "Games/Quel", "mar/game", "-x"}},
      {"whole_line_last", "/h/a b c", {"/h/a b c"}, {"/h/a b c"}},
      {"quoted_with_arguments",
       "  \"/h/My Games/game\" one \"two three\"",
       {"/h/My", "/h/My Games/game"},
       {"/h/My Games/game", "one", "two three"}},
      {"quoted_not_acceptable", "\"/h/My Games/game\" x", {"/h/My"}, {}},
      {"backslashes_become_slashes",
       "C:\\My Games\\game.exe /x",
       {"C:/My Games/game.exe"},
       {"C:/My Games/game.exe", "/x"}},
      {"blank_runs_and_leading_blanks", " \t/bin/a  \t b", {"/bin/a"}, {"/bin/a", "b"}},
      {"bare_name_first_directory", "tool x", {"/app/tool", "/cwd/tool"}, {"/app/tool", "x"}},
      {"bare_name_later_directory", "tool", {"/path2/tool"}, {"/path2/tool"}},
      {"bare_name_with_blank", "my tool x", {"/cwd/my tool"}, {"/cwd/my tool", "x"}},
      {"relative_path_not_searched", "sub/tool", {"/app/sub/tool"}, {}},
      {"relative_path_as_it_stands", "sub\\tool a", {"sub/tool"}, {"sub/tool", "a"}},
      {"nothing_acceptable", "/h/My Games/game", {}, {}},
      {"empty", "", {"/app/"}, {}},
      {"blanks_only", "  \t ", {"/app/"}, {}},
      {"empty_quotes", "\"\"", {"/app/"}, {}},
      {"line_ends_at_nul", std::string("/bin/a b\0c d", 12), {"/bin/a b"}, {"/bin/a b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramLookup lookup;
    // The entries differ in form on purpose: "/cwd/" must not get a second slash, "\path2" must be
    // mapped to "/path2", and the empty entry must not end the search, since "tool" is still found
    // in /path2.
    lookup.Directories = {"/app", "", "/cwd/", "/path1", "\\path2"};
    lookup.IsProgram = [&](const std::string& path) { return c.Programs.count(path) > 0; };
    lookup.NativePath = SlashPath;
    EXPECT_EQ(ResolveCommandLine(c.Line, lookup), c.Expected);
  }
}

// Candidates are asked for in the platform's order: each prefix ending before a run of blanks,
// shortest first, the whole line last, each bare one through every directory.
TEST(ResolveCommandLine, AsksForTheCandidatesInOrder) {
  TArgs asked;
  TProgramLookup lookup;
  lookup.Directories = {"/app", "/cwd"};
  lookup.NativePath = SlashPath;
  // Refusing every path makes the lookup go through all its candidates, so asked holds the full
  // list.
  lookup.IsProgram = [&](const std::string& path) {
    asked.push_back(path);
    return false;
  };
  // The two blanks after Quel end one candidate, not two, and remain inside the longer ones. Any
  // change to them would name a different file.
  EXPECT_TRUE(ResolveCommandLine("/h/My Games/Quel  mar/game -x", lookup).empty());
  EXPECT_EQ(asked, (TArgs{"/h/My", "/h/My Games/Quel", "/h/My Games/Quel  mar/game",
                          "/h/My Games/Quel  mar/game -x"}));
  // The callback keeps appending to the same list, so the first line's paths have to go. For "my
  // tool " the trailing blank is not part of a candidate: two names in two directories give four
  // paths, with both directories tried for "my" before "my tool".
  asked.clear();
  EXPECT_TRUE(ResolveCommandLine("my tool ", lookup).empty());
  EXPECT_EQ(asked, (TArgs{"/app/my", "/cwd/my", "/app/my tool", "/cwd/my tool"}));
}

}  // namespace
}  // namespace zen
