/*
 * Checks DirectiveGuard against a table of documents, each verdict compared both with the expected
 * text and with what libyaml's own scanner reports, so the guard refuses exactly where libyaml
 * would see too many directives. The helpers build inputs: tags writes runs of %TAG lines, utf16
 * re-encodes ASCII after a byte order mark, and tooMany forms the expected error. verdict feeds a
 * document in given pieces and also proves a failure sticks. Further tests split each document at
 * every byte and feed it one byte at a time, proving piece boundaries never change the outcome.
 */
#include "read/directive_guard.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <string>
#include <string_view>
#include <vector>

namespace marlix {
namespace {

std::string tooMany(int line) {
  return "yaml: line " + std::to_string(line) +
         ": found more than 100 directives";
}

// n distinct %TAG directives, each followed by `sep`.
std::string tags(int n, std::string_view sep = "\n") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "%TAG !" + std::to_string(i) + "! t:";
    out += sep;
  }
  return out;
}

// The document in UTF-16 after its byte order mark; `text` is ASCII.
std::string utf16(std::string_view text, bool little) {
  // The mark makes both readers pick UTF-16; each ASCII byte becomes two, e.g. '%' as "%\0"
  // little-endian and "\0%" big-endian.
  std::string out = little ? "\xff\xfe" : "\xfe\xff";
  for (const char c : text) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

// The guard's verdict on a document fed in the given pieces: "" or the error.
std::string verdict(const std::vector<std::string_view>& pieces) {
  DirectiveGuard guard;
  for (std::string_view p : pieces) {
    Status s = guard.feed(p);
    if (!s) {
      // Once failed, it stays failed.
      Status again = guard.feed("a");
      EXPECT_FALSE(again);
      // Later pieces are never fed: the first failure's text is the verdict.
      return s.error();
    }
  }
  // Empty: every piece passed.
  return "";
}

// What libyaml's own scanner sees: the directive tokens at the start of the
// stream, and the line of the first one past the limit. A scan error ends the
// count as the parser would.
std::string libyamlVerdict(const std::string& doc) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0)
    return "no parser";
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
  std::string out;
  int directives = 0;
  // Stops at the first token that is neither the stream start nor a directive, or once the count
  // passes the limit.
  for (bool more = true; more;) {
    yaml_token_t token;
    if (yaml_parser_scan(&parser, &token) == 0)
      break;
    switch (token.type) {
      case YAML_STREAM_START_TOKEN:
        break;
      case YAML_VERSION_DIRECTIVE_TOKEN:
      case YAML_TAG_DIRECTIVE_TOKEN:
        if (++directives > kMaxDirectives) {
          // libyaml's marks count lines from 0, the guard from 1, hence the +1.
          out = tooMany(static_cast<int>(token.start_mark.line) + 1);
          more = false;
        }
        break;
      default:
        more = false;
    }
    // Deleted on every pass, including the one that ends the loop.
    yaml_token_delete(&token);
  }
  yaml_parser_delete(&parser);
  return out;
}

struct Case {
  const char* name;
  std::string doc;
  std::string want;  // "" when the document passes
};

std::vector<Case> cases() {
  // A mapping line: content, so any prologue ends before it.
  const std::string body = "x-yav-dict: {E1: a}\n";
  return {
      {"none", body, ""},
      {"empty stream", "", ""},
      {"at the limit", tags(100) + "---\n" + body, ""},
      {"past the limit", tags(101) + "---\n" + body, tooMany(101)},
      {"far past the limit, the first one past it named", tags(500),
       tooMany(101)},
      {"a version directive counts", "%YAML 1.1\n" + tags(100), tooMany(101)},
      {"comments and blank lines inside",
       "# head\n\n   \n  # indented\n" + tags(50, "\n\n# between\n") + tags(51),
       tooMany(4 + 150 + 51)},
      {"blank lines with tabs after directives", tags(101, "\n\t\n"),
       tooMany(201)},
      {"a comment after a directive", tags(101, " # note\n"), tooMany(101)},
      {"ended by a document start", tags(100) + "---\n" + tags(10), ""},
      {"ended by a document end", tags(100) + "...\n" + tags(10), ""},
      {"ended by content", body + tags(200), ""},
      {"percent signs inside content", "a: \"\n" + tags(200) + "\"\n" + body,
       ""},
      {"percent sign after spaces is content", "  " + tags(200), ""},
      {"CRLF is one break", tags(101, "\r\n"), tooMany(101)},
      {"CR alone breaks", tags(101, "\r"), tooMany(101)},
      {"LF CR is two breaks", tags(101, "\n\r"), tooMany(201)},
      {"NEL breaks", tags(101, "\xc2\x85"), tooMany(101)},
      {"LS and PS break", tags(50, "\xe2\x80\xa8") + tags(51, "\xe2\x80\xa9"),
       tooMany(101)},
      {"an overlong NEL does not break", tags(200, "\xe0\x82\x85"), ""},
      {"a line may start with a byte order mark",
       tags(50) + "\xef\xbb\xbf# note\n" + tags(51), tooMany(102)},
      {"UTF-8 byte order mark", "\xef\xbb\xbf" + tags(101), tooMany(101)},
      {"a partial byte order mark is content", "\xef\xbb" + tags(200), ""},
      {"UTF-16 LE", utf16(tags(101, "\r\n"), true), tooMany(101)},
      {"UTF-16 BE", utf16(tags(100) + "# c\n%YAML 1.1\n", false), tooMany(102)},
      {"UTF-16 LE, ended by content", utf16(body + tags(200), true), ""},
      {"UTF-16 without a byte order mark is UTF-8",
       utf16(tags(200), true).substr(2), ""},
      {"a broken UTF-8 sequence at a line start ends it",
       tags(50) + "\xc3(\n" + tags(51), ""},
  };
}

TEST(DirectiveGuard, RefusesAFirstPrologueWithTooManyDirectives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The guard's verdict must match what libyaml's scanner will see.
    EXPECT_EQ(verdict({c.doc}), c.want);
    // The guard says what libyaml's scanner will see.
    EXPECT_EQ(libyamlVerdict(c.doc), c.want);
  }
}

TEST(DirectiveGuard, AnySplitIntoPiecesGivesTheSameVerdict) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string_view doc = c.doc;
    // at runs to size inclusive, so an empty first or last piece is tried too; the loop stops at
    // the first bad split to keep the report short.
    for (std::size_t at = 0; at <= doc.size(); ++at) {
      const std::string got = verdict({doc.substr(0, at), doc.substr(at)});
      if (got != c.want) {
        ADD_FAILURE() << "split at " << at << ": " << got;
        break;
      }
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < doc.size(); ++i)
      bytes.push_back(doc.substr(i, 1));
    EXPECT_EQ(verdict(bytes), c.want) << "one byte at a time";
  }
}

TEST(DirectiveGuard, PassesEverythingOnceThePrologueHasEnded) {
  DirectiveGuard guard;
  // Exactly 100 directives is at the limit and passes.
  ASSERT_TRUE(guard.feed(tags(100)));
  // The document start ends the prologue, so no later run of directives is counted.
  ASSERT_TRUE(guard.feed("---\n"));
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(guard.feed(tags(100)));
}

}  // namespace
}  // namespace marlix
