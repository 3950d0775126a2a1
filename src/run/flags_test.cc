/*
 * Table-driven tests of parseFlags, ignoredNote and usageText. Each Case pairs an argument list
 * with the expected action, check value and message. expectCases runs parseFlags on each case
 * inside a SCOPED_TRACE of its name, so a failing row is named in the output. Separate row tables
 * cover the arguments left unread, the note that quotes them and the fixed usage text.
 */
#include "run/flags.h"

#include <gtest/gtest.h>

namespace marlix {
namespace {

using Action = FlagResult::Action;

struct Case {
  const char* name;
  std::vector<std::string_view> args;
  Action action;
  bool check;
  // Expected error line; empty for every Run and Help case.
  std::string message;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlagResult r = parseFlags(c.args);
    EXPECT_EQ(r.action, c.action);
    // check is compared only for Run: help and usage return a fresh FlagResult, so an earlier
    // -check is dropped, as in "help after check".
    if (c.action == Action::Run) {
      EXPECT_EQ(r.check, c.check);
    }
    EXPECT_EQ(r.message, c.message);
  }
}

// Each -check overwrites result.check in order, so "-check", "--check=0" ends false and
// "-check=false", "-check" ends true.
TEST(ParseFlags, ReadsCheckWithOneOrTwoDashesAndBooleanValues) {
  expectCases({
      {"no arguments", {}, Action::Run, false, ""},
      {"one dash", {"-check"}, Action::Run, true, ""},
      {"two dashes", {"--check"}, Action::Run, true, ""},
      {"value 1", {"-check=1"}, Action::Run, true, ""},
      {"value t", {"-check=t"}, Action::Run, true, ""},
      {"value T", {"--check=T"}, Action::Run, true, ""},
      {"value TRUE", {"-check=TRUE"}, Action::Run, true, ""},
      {"value True", {"-check=True"}, Action::Run, true, ""},
      {"value true", {"-check=true"}, Action::Run, true, ""},
      {"value 0", {"-check=0"}, Action::Run, false, ""},
      {"value f", {"-check=f"}, Action::Run, false, ""},
      {"value F", {"-check=F"}, Action::Run, false, ""},
      {"value FALSE", {"-check=FALSE"}, Action::Run, false, ""},
      {"value False", {"-check=False"}, Action::Run, false, ""},
      {"value false", {"-check=false"}, Action::Run, false, ""},
      {"last value wins, off", {"-check", "--check=0"}, Action::Run, false, ""},
      {"last value wins, on",
       {"-check=false", "-check"},
       Action::Run,
       true,
       ""},
  });
}

// A boolean never takes the next argument, so in "-check", "false" the word ends the options and
// check stays true; "-" and "" are positionals too, and "--" is consumed.
TEST(ParseFlags, StopsAtFirstNonOption) {
  expectCases({
      {"next argument is no value", {"-check", "false"}, Action::Run, true, ""},
      {"positional ends reading", {"foo", "-bogus"}, Action::Run, false, ""},
      {"empty argument", {"", "-check"}, Action::Run, false, ""},
      {"lone dash", {"-", "-check"}, Action::Run, false, ""},
      {"double dash consumed", {"--", "-check"}, Action::Run, false, ""},
      {"after an option", {"-check", "x", "-bogus"}, Action::Run, true, ""},
  });
}

// The first problem returns at once, so "-h", "-bogus" gives Help and "-x", "-h" gives Usage.
// "---check" fails because the name left after two dashes starts with '-'. "-check==1" splits at
// the first '=' and so gets the value "=1".
TEST(ParseFlags, ReportsHelpAndErrorsAtFirstProblem) {
  expectCases({
      {"-h", {"-h"}, Action::Help, false, ""},
      {"--help", {"--help"}, Action::Help, false, ""},
      {"help with value", {"-h=x"}, Action::Help, false, ""},
      {"help after check", {"-check", "-help=false"}, Action::Help, false, ""},
      {"help before error", {"-h", "-bogus"}, Action::Help, false, ""},
      {"undefined",
       {"-bogus"},
       Action::Usage,
       false,
       "flag provided but not defined: -bogus"},
      {"undefined, two dashes and value",
       {"--bogus=1"},
       Action::Usage,
       false,
       "flag provided but not defined: -bogus"},
      {"error before help",
       {"-x", "-h"},
       Action::Usage,
       false,
       "flag provided but not defined: -x"},
      {"name case matters",
       {"-Check"},
       Action::Usage,
       false,
       "flag provided but not defined: -Check"},
      {"three dashes",
       {"---check"},
       Action::Usage,
       false,
       "bad flag syntax: ---check"},
      {"empty name with value",
       {"-=true"},
       Action::Usage,
       false,
       "bad flag syntax: -=true"},
      {"two dashes, equals",
       {"--="},
       Action::Usage,
       false,
       "bad flag syntax: --="},
      {"bad boolean",
       {"-check=yes"},
       Action::Usage,
       false,
       R"(invalid boolean value "yes" for -check: parse error)"},
      {"empty boolean",
       {"--check="},
       Action::Usage,
       false,
       R"(invalid boolean value "" for -check: parse error)"},
      {"boolean value is quoted",
       {"-check=a\"\n中"},
       Action::Usage,
       false,
       "invalid boolean value \"a\\\"\\n中\" for -check: parse error"},
      {"name ends at first equals",
       {"-check==1"},
       Action::Usage,
       false,
       R"(invalid boolean value "=1" for -check: parse error)"},
  });
}

// The arguments that ended the reading and all after it are kept, to be
// named; a "--" that ended it is not among them, and help or an error keeps
// none.
TEST(ParseFlags, KeepsTheArgumentsItDidNotRead) {
  using Args = std::vector<std::string_view>;
  struct Row {
    const char* name;
    Args args;
    Args ignored;
  };
  // "double dash alone" keeps nothing because "--" is consumed; help or an error returns before
  // any argument is kept.
  const Row rows[] = {
      {"none", {"-check"}, {}},
      {"word", {"check"}, {"check"}},
      {"word then option", {"foo", "-check", "x"}, {"foo", "-check", "x"}},
      {"after an option", {"-check", "help"}, {"help"}},
      {"empty argument", {"", "-check"}, {"", "-check"}},
      {"lone dash", {"-"}, {"-"}},
      {"double dash alone", {"--"}, {}},
      {"after double dash", {"-check", "--", "-x", "y"}, {"-x", "y"}},
      {"help stops first", {"-h", "check"}, {}},
      {"error stops first", {"-x", "check"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseFlags(row.args).ignored, row.ignored);
  }
}

// The hint is added only when the first ignored argument is exactly "check" or "help"; "Check",
// "checks" or a later "check" get none.
TEST(IgnoredNote, QuotesEachArgumentAndNamesTheOptionMeant) {
  using Args = std::vector<std::string_view>;
  EXPECT_EQ(ignoredNote(Args{"check"}), R"(已忽略参数 "check"(应为 -check))");
  EXPECT_EQ(ignoredNote(Args{"help"}), R"(已忽略参数 "help"(应为 -h))");
  EXPECT_EQ(ignoredNote(Args{"foo", "-check"}), R"(已忽略参数 "foo" "-check")");
  // Only a first "check" is the mistyped option; a later one is a word.
  EXPECT_EQ(ignoredNote(Args{"x", "check"}), R"(已忽略参数 "x" "check")");
  EXPECT_EQ(ignoredNote(Args{"Check", "checks"}),
            R"(已忽略参数 "Check" "checks")");
  // Each argument is quoted, with a quote and a tab escaped and non-ASCII text kept as written; an
  // empty argument shows as "".
  EXPECT_EQ(ignoredNote(Args{"", "a\"b\t", "中"}),
            R"(已忽略参数 "" "a\"b\t" "中")");
}

// The program name is inserted as given, followed by the one option and its usage line, each
// ending in a line feed.
TEST(UsageText, IsThreeLines) {
  EXPECT_EQ(usageText("./marlix"),
            "Usage of ./marlix:\n"
            "  -check\n"
            "    \t仅校验生成物一致,不写文件\n");
}

}  // namespace
}  // namespace marlix
