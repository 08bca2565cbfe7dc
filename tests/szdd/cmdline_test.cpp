#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cmdline.h"

namespace zen {
namespace {

using TArgs = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  struct TCase {
    const char* Name;
    std::string Line;
    TArgs Expected;
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitCommandLine(c.Line), c.Expected);
  }
}

// The self-updater's command line as the handoff writes it, read back.
TEST(SplitCommandLine, ReadsTheHandoffLine) {
  struct TCase {
    const char* Name;
    std::string Line;
    TArgs Expected;
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitCommandLine(c.Line), c.Expected);
  }
}

TEST(SplitCommandLine, LongArgumentsStayWhole) {
  const std::string longName(3 * kMaxArgumentLength, 'n');
  EXPECT_EQ(SplitCommandLine("prog \"" + longName + "\" " + longName),
            (TArgs{"prog", longName, longName}));
}

}  // namespace
}  // namespace zen
