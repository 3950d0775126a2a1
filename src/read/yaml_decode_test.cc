#include "read/yaml_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fast/events.h"
#include "module/dict_source.h"

namespace marlix {
namespace {

// A compact, order-independent picture of a value: kind letter and text,
// mapping entries sorted by their picture.
std::string picture(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "~";
    case Kind::Bool:
      return v.b() ? "T" : "F";
    case Kind::Int:
      return "i" + std::to_string(v.i());
    case Kind::Uint:
      return "u" + std::to_string(v.u());
    case Kind::Float:
      return "f" + std::string(v.text());
    case Kind::Time:
      return "t" + std::to_string(v.time().sec);
    case Kind::Text:
      return "'" + std::string(v.text()) + "'";
    case Kind::List: {
      std::string s = "[";
      for (const Value* item : v.items())
        s += picture(*item) + ",";
      return s + "]";
    }
    case Kind::TextMap:
    case Kind::GenMap: {
      std::vector<std::string> parts;
      for (const Entry& e : v.entries()) {
        parts.push_back(picture(*e.key) + ":" + picture(*e.value));
      }
      std::sort(parts.begin(), parts.end());
      std::string s = v.kind() == Kind::TextMap ? "{" : "g{";
      for (const std::string& p : parts)
        s += p + ",";
      return s + "}";
    }
  }
  return "?";
}

// Decodes and pictures the dictionary node, or returns the error text.
std::string pictureOutcome(const Result<Document>& doc) {
  if (!doc)
    return "ERR " + doc.error();
  if (!doc->hasRoot)
    return "NO ROOT";
  if (doc->kept == nullptr)
    return "NO DICT";
  return picture(*doc->kept);
}

std::string decodeDict(const std::string& yaml) {
  Arena arena;
  return pictureOutcome(decodeBytes(yaml, kDictKey, arena));
}

struct Case {
  const char* name;
  std::string yaml;
  std::string want;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeDict(c.yaml), c.want);
  }
}

std::string rep(std::size_t n, const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

const std::string kSeqRoot = "into map[string]interface {}";

// A kind's tag is how an error names what a node turned out to be: a root
// that is no mapping, and a tagged text that is not what its tag asks.
TEST(KindTag, NamesWhatANodeIs) {
  const std::string unmarshal =
      "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal ";
  runCases({
      {"boolean root", "true\n", unmarshal + "!!bool `true` " + kSeqRoot},
      {"integer root", "12\n", unmarshal + "!!int `12` " + kSeqRoot},
      {"integer root from 2^63 up", "18446744073709551615\n",
       unmarshal + "!!int `1844674...` " + kSeqRoot},
      {"float root", "1.5\n", unmarshal + "!!float `1.5` " + kSeqRoot},
      {"text root", "abc\n", unmarshal + "!!str `abc` " + kSeqRoot},
      {"date-time root", "2001-12-14\n",
       unmarshal + "!!timestamp `2001-12-14` " + kSeqRoot},
      {"sequence root", "[a]\n", unmarshal + "!!seq " + kSeqRoot},
      {"a boolean tagged !!int", "!!int true\n",
       "ERR yaml: cannot decode !!bool `true` as a !!int"},
      {"an integer tagged !!bool", "!!bool 12\n",
       "ERR yaml: cannot decode !!int `12` as a !!bool"},
      {"a float tagged !!null", "!!null 1.5\n",
       "ERR yaml: cannot decode !!float `1.5` as a !!null"},
      {"a text tagged !!float", "!!float abc\n",
       "ERR yaml: cannot decode !!str `abc` as a !!float"},
      {"a date-time tagged !!int is text", "!!int 2001-12-14\n",
       "ERR yaml: cannot decode !!str `2001-12-14` as a !!int"},
      {"the merge key tagged !!int", "!!int <<\n",
       "ERR yaml: cannot decode !!merge `<<` as a !!int"},
  });
}

TEST(DecodeDocument, RootRules) {
  runCases({
      {"empty", "", "NO ROOT"},
      {"white space and comments", "  \n# note\n\n", "NO ROOT"},
      {"lone document start", "---\n", "NO ROOT"},
      {"null document", "~\n", "NO ROOT"},
      {"null spelled out", "--- null\n", "NO ROOT"},
      {"mapping without the key", "openapi: 3.0.0\n", "NO DICT"},
      {"sequence root", "- a\n- b\n",
       "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq " +
           kSeqRoot},
      {"scalar root", "hello\n",
       "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str "
       "`hello` " +
           kSeqRoot},
      {"long scalar root is cut", "\n12345678901\n",
       "ERR yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int "
       "`1234567...` " +
           kSeqRoot},
      {"ten bytes are shown whole", "abcdefghij\n",
       "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str "
       "`abcdefghij` " +
           kSeqRoot},
      {"tagged scalar root", "!!float 1\n",
       "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal !!float `1` " +
           kSeqRoot},
      {"sequence root hides its duplicates", "- {a: 1, a: 2}\n",
       "ERR yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq " +
           kSeqRoot},
      {"only the first document", "x-yav-dict: {a: b}\n---\n- [\n",
       "{'a':'b',}"},
      {"second document's duplicates are not looked at",
       "x-yav-dict: {a: b}\n---\nk: 1\nk: 2\n", "{'a':'b',}"},
  });
}

TEST(DecodeDocument, DuplicateKeys) {
  runCases({
      {"in the dictionary", "x-yav-dict:\n  E1: a\n  E1: b\n",
       "ERR yaml: unmarshal errors:\n  line 3: mapping key \"E1\" already "
       "defined at line 2"},
      {"quoted and plain collide", "x-yav-dict:\n  '10001': a\n  10001: b\n",
       "ERR yaml: unmarshal errors:\n  line 3: mapping key \"10001\" already "
       "defined at line 2"},
      {"case matters", "x-yav-dict:\n  a: x\n  A: y\n", "{'A':'y','a':'x',}"},
      {"elsewhere in the document",
       "paths:\n  /a:\n    get: 1\n    get: 2\nx-yav-dict: {a: b}\n",
       "ERR yaml: unmarshal errors:\n  line 4: mapping key \"get\" already "
       "defined at line 3"},
      {"all pairs, grouped by mapping in document order",
       "a: 1\nb:\n  x: 1\n  x: 2\n  x: 3\nb: 2\na: 3\n",
       "ERR yaml: unmarshal errors:\n"
       "  line 7: mapping key \"a\" already defined at line 1\n"
       "  line 6: mapping key \"b\" already defined at line 2\n"
       "  line 4: mapping key \"x\" already defined at line 3\n"
       "  line 5: mapping key \"x\" already defined at line 3\n"
       "  line 5: mapping key \"x\" already defined at line 4"},
      {"key text is quoted for the message", "\"a\\tb\": 1\n\"a\\tb\": 2\n",
       "ERR yaml: unmarshal errors:\n  line 2: mapping key \"a\\tb\" already "
       "defined at line 1"},
      {"aliases with the same name", "k: &k a\nm: {*k : 1, *k : 2}\n",
       "ERR yaml: unmarshal errors:\n  line 2: mapping key \"k\" already "
       "defined at line 2"},
      {"an alias and a plain key do not collide; the later entry wins",
       "k: &k E1\nx-yav-dict: {E1: first, *k : second}\n", "{'E1':'second',}"},
      {"equal numbers in a general mapping keep the later entry",
       "x-yav-dict: {v: {1: a, 0x1: b}}\n", "{'v':g{i1:'b',},}"},
      {"two duplicate pairs report in the order of their earlier keys",
       "a: 1\nb: 2\nb: 3\na: 4\n",
       "ERR yaml: unmarshal errors:\n  line 4: mapping key \"a\" already "
       "defined at line 1\n  line 3: mapping key \"b\" already defined at "
       "line 2"},
      {"integers and integers from 2^63 up are keys of their own",
       "x-yav-dict: {v: {-1: a, 18446744073709551615: b, "
       "9223372036854775808: c, -9223372036854775808: d, "
       "9223372036854775807: e, 0xffffffffffffffff: f}}\n",
       "{'v':g{i-1:'a',i-9223372036854775808:'d',i9223372036854775807:'e',"
       "u18446744073709551615:'f',u9223372036854775808:'c',},}"},
      {"a syntax error later wins over duplicates", "a: 1\na: 2\nb: [1, 2\n",
       "ERR yaml: line 4: did not find expected ',' or ']'"},
  });
}

// Large mappings are searched through an index rather than a scan; the
// same rules must hold on both sides of the switch.
TEST(DecodeDocument, DuplicateKeysInLargeMappings) {
  std::string doc = "a: &a x\n";  // line 1
  for (int i = 0; i < 40; ++i)    // lines 2-41
    doc += 'k' + std::to_string(i) + ": v\n";
  doc += "k7: again\nnested:\n";  // lines 42, 43
  for (int i = 0; i < 20; ++i)    // lines 44-63
    doc += "  k" + std::to_string(i).append(": v\n");
  doc += "  k19: w\n*a : alias\nk7: thrice\n*a : again\n";  // lines 64-67
  EXPECT_EQ(decodeDict(doc),
            "ERR yaml: unmarshal errors:\n"
            "  line 42: mapping key \"k7\" already defined at line 9\n"
            "  line 66: mapping key \"k7\" already defined at line 9\n"
            "  line 66: mapping key \"k7\" already defined at line 42\n"
            "  line 67: mapping key \"a\" already defined at line 65\n"
            "  line 64: mapping key \"k19\" already defined at line 63");

  std::string dict = "x-yav-dict:\n";
  for (int i = 99; i >= 0; --i)
    dict += "  'E" + std::to_string(i) + "': t" + std::to_string(i) + "\n";
  Arena arena;
  auto parsed = decodeBytes(dict, kDictKey, arena);
  ASSERT_TRUE(parsed);
  auto taken = takeDictionary(*parsed);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 100u);
  EXPECT_EQ((*taken)[0].code(), "E0");
  EXPECT_EQ((*taken)[99].code(), "E99");
  EXPECT_EQ((*taken)[99].value()->text(), "t99");
}

TEST(DecodeDocument, TagsAndDirectives) {
  runCases({
      {"failed tag", "x-yav-dict: {a: !!int abc}\n",
       "ERR yaml: cannot decode !!str `abc` as a !!int"},
      {"failed tag anywhere", "info: !!bool 1\nx-yav-dict: {a: b}\n",
       "ERR yaml: cannot decode !!int `1` as a !!bool"},
      {"failed tag wins over duplicates", "a: 1\na: 2\nb: !!null x\n",
       "ERR yaml: cannot decode !!str `x` as a !!null"},
      {"a syntax error wins over a failed tag", "b: !!null x\nc: 'open\n",
       "ERR yaml: line 3: found unexpected end of stream"},
      {"tags decide the values",
       "x-yav-dict: {a: !!str 1, b: !!float 2, c: "
       "!custom 3, d: !!binary aGk=}\n",
       "{'a':'1','b':f2,'c':'3','d':'hi',}"},
      {"YAML 1.1 is accepted", "%YAML 1.1\n---\nx-yav-dict: {a: b}\n",
       "{'a':'b',}"},
      {"YAML 1.2 is refused", "%YAML 1.2\n---\nx-yav-dict: {a: b}\n",
       "ERR yaml: found incompatible YAML document"},
      {"YAML 2.0 is refused", "%YAML 2.0\n---\nx-yav-dict: {a: b}\n",
       "ERR yaml: found incompatible YAML document"},
  });
}

TEST(DecodeDocument, KeysOfTheDictionary) {
  runCases({
      {"quoted numeric codes are text",
       "x-yav-dict:\n  '10001': a\n  \"2\": b\n", "{'10001':'a','2':'b',}"},
      {"one plain numeric code makes a general mapping",
       "x-yav-dict:\n  '10001': a\n  10002: b\n", "g{'10001':'a',i10002:'b',}"},
      {"!!str tag keeps it text", "x-yav-dict: {!!str 10001: a}\n",
       "{'10001':'a',}"},
      {"another tag makes it general", "x-yav-dict: {!x a: b}\n",
       "g{'a':'b',}"},
      {"null key makes it general", "x-yav-dict: {~: b, a: c}\n",
       "g{'a':'c',~:'b',}"},
      {"block scalar key", "x-yav-dict:\n  ? |\n    E1\n  : a\n",
       "{'E1\n':'a',}"},
      {"top-level keys are looked up by their text",
       "200: a\n'x-yav-dict': {a: b}\n", "{'a':'b',}"},
  });
}

TEST(DecodeDocument, AnchorsAndMerges) {
  runCases({
      {"alias to a scalar", "t: &t hi\nx-yav-dict: {a: *t}\n", "{'a':'hi',}"},
      {"alias to the whole dictionary", "d: &d {a: b}\nx-yav-dict: *d\n",
       "{'a':'b',}"},
      {"explicit entry wins over merged",
       "base: &b {a: merged, c: kept}\nx-yav-dict: {<<: *b, a: mine}\n",
       "{'a':'mine','c':'kept',}"},
      {"explicit entry wins even before the merge key",
       "base: &b {a: merged}\nx-yav-dict: {a: mine, <<: *b}\n",
       "{'a':'mine',}"},
      {"earlier merge source wins",
       "one: &o {a: one}\ntwo: &t {a: two, b: two}\nx-yav-dict: {<<: [*o, "
       "*t]}\n",
       "{'a':'one','b':'two',}"},
      {"inline merge source", "x-yav-dict: {<<: {a: b}}\n", "{'a':'b',}"},
      // Merged keys are keys of the mapping they are merged into: one that
      // is not text makes it a general mapping, as it would written there.
      {"merged general keys make a general mapping",
       "g: &g {1: one, ~: none}\nx-yav-dict: {<<: *g, b: x}\n",
       "g{'b':'x',i1:'one',~:'none',}"},
      {"a merged null key stays", "g: &g {~: n}\nx-yav-dict: {b: x, <<: *g}\n",
       "g{'b':'x',~:'n',}"},
      {"a general source in a list of text ones",
       "g: &g {a: 1}\nh: &h {true: t}\nx-yav-dict: {<<: [*g, *h], b: x}\n",
       "g{'a':i1,'b':'x',T:'t',}"},
      {"merged tagged keys",
       "g: &g {!foo k: 1, !!binary aGk=: 2}\n"
       "x-yav-dict: {<<: *g}\n",
       "g{'hi':i2,'k':i1,}"},
      {"a merged date key", "g: &g {2024-01-02: d}\nx-yav-dict: {<<: *g}\n",
       "g{t1704153600:'d',}"},
      {"a merge nested in a merge source",
       "g: &g {1: one}\nh: &h {<<: *g, a: b}\nx-yav-dict: {<<: *h}\n",
       "g{'a':'b',i1:'one',}"},
      {"merged !!str keys stay text",
       "g: &g {!!str 1: one}\nx-yav-dict: {<<: *g, b: x}\n",
       "{'1':'one','b':'x',}"},
      {"general sources merge into general mappings keeping their keys",
       "g: &g {1: one}\nx-yav-dict: {E: {<<: *g, 2: two, ~: n}}\n",
       "{'E':g{i1:'one',i2:'two',~:'n',},}"},
      {"dictionary from a merge at the top",
       "base: &b {x-yav-dict: {a: b}}\n<<: *b\n", "{'a':'b',}"},
      {"redefined anchor: later aliases see the new value",
       "a: &x one\nb: &x two\nx-yav-dict: {k: *x}\n", "{'k':'two',}"},
      {"date-time keys are one entry when they name one instant in one zone",
       "t: &t {2024-01-02: merged, 2024-01-02T00:00:00+00:00: z}\n"
       "x-yav-dict: {E1: {<<: *t, 2024-1-2: own}}\n",
       "{'E1':g{t1704153600:'own',t1704153600:'z',},}"},
      {"quoted << is an ordinary key", "x-yav-dict: {'<<': a}\n",
       "{'<<':'a',}"},
      {"unknown anchor", "x-yav-dict: {a: *nope}\n",
       "ERR yaml: line 1: unknown anchor 'nope' referenced"},
      {"anchor inside itself", "a: &a [1, *a]\n",
       "ERR yaml: line 1: anchor 'a' value contains itself"},
      {"merge of a scalar", "s: &s text\nm: {<<: *s}\n",
       "ERR yaml: line 2: map merge requires map or sequence of maps as the "
       "value"},
      {"merge of a list of scalars", "m: {<<: [a]}\n",
       "ERR yaml: line 1: map merge requires map or sequence of maps as the "
       "value"},
      {"a list as a key", "x-yav-dict: {[a]: b}\n",
       "ERR yaml: line 1: invalid map key: a list or mapping cannot be a key"},
      {"an alias to a mapping as a key", "m: &m {a: 1}\nn: {*m : b}\n",
       "ERR yaml: line 2: invalid map key: a list or mapping cannot be a key"},
      // Anchored nodes outside the dictionary share equal values; what
      // they stand for must not change with that.
      {"equal texts of different kinds stay apart",
       "p: &p [1, '1', !!float 1, !!str 1, 0x1, true, 'true', ~, '']\n"
       "x-yav-dict: {a: *p}\n",
       "{'a':[i1,'1',f1,'1',i1,T,'true',~,'',],}"},
      {"equal anchored mappings, one merged and one whole",
       "a: &a {k: v, n: 1}\nb: &b {k: v, n: 1}\n"
       "x-yav-dict: {<<: *a, m: *b, n: 2}\n",
       "{'k':'v','m':{'k':'v','n':i1,},'n':i2,}"},
      {"same members in another order are another mapping",
       "a: &a {k: v, n: 1}\nb: &b {n: 1, k: v}\nc: &c [*a, *b, [1], [1]]\n"
       "x-yav-dict: {a: *c}\n",
       "{'a':[{'k':'v','n':i1,},{'k':'v','n':i1,},[i1,],[i1,],],}"},
      {"a decoded binary shares with the same text",
       "a: &a [!!binary aGk=, hi]\nx-yav-dict: {a: *a}\n",
       "{'a':['hi','hi',],}"},
  });
}

TEST(DecodeDocument, EqualAnchoredValuesAreStoredOnce) {
  Arena arena;
  auto doc = decodeBytes(
      "a: &a {type: string, tags: [x, y]}\n"
      "b: &b {type: string, tags: [x, y]}\n"
      "c: &c {type: string, tags: [y, x]}\n"
      "x-yav-dict: {a: *a, b: *b, c: *c, d: {type: string}}\n",
      kDictKey, arena);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_NE(doc->kept, nullptr);
  const auto entries = doc->kept->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].value, entries[1].value);
  EXPECT_NE(entries[0].value, entries[2].value);
  // Both orders of the list share their scalars.
  const Value* tagsA = entries[0].value->entries()[1].value;
  const Value* tagsC = entries[2].value->entries()[1].value;
  EXPECT_EQ(tagsA->items()[0], tagsC->items()[1]);
  // The dictionary's own nodes are kept as they are.
  EXPECT_NE(entries[3].value->entries()[0].value,
            entries[0].value->entries()[0].value);
}

std::string utf16(std::u16string_view text, bool little) {
  std::string out = little ? "\xff\xfe" : "\xfe\xff";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xff);
    char hi = static_cast<char>(c >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

TEST(DecodeDocument, Encodings) {
  const std::string want = "{'E1':'\xe9\x94\x99\xe8\xaf\xaf',}";
  runCases({
      {"UTF-8", "x-yav-dict: {E1: \xe9\x94\x99\xe8\xaf\xaf}\n", want},
      {"UTF-8 with BOM",
       "\xef\xbb\xbfx-yav-dict: {E1: \xe9\x94\x99\xe8\xaf\xaf}\n", want},
      {"UTF-16 LE", utf16(u"x-yav-dict: {E1: \u9519\u8bef}\n", true), want},
      {"UTF-16 BE", utf16(u"x-yav-dict: {E1: \u9519\u8bef}\n", false), want},
      {"invalid UTF-8", "x-yav-dict: {E1: \xff}\n",
       "ERR yaml: invalid leading UTF-8 octet"},
      {"control character", "x-yav-dict: {E1: a\x01}\n",
       "ERR yaml: control characters are not allowed"},
      {"NUL byte", std::string("x-yav-dict: {E1: a\0}\n", 20),
       "ERR yaml: control characters are not allowed"},
  });
}

TEST(DecodeDocument, HostileInput) {
  const std::size_t deep = 10001;
  // Flow collections have a lower limit of their own; the line is the one
  // of the collection past it.
  struct Flow {
    const char* name;
    std::string yaml;
    std::string want;  // the result, or the start of it
  };
  const std::string tooDeep = "ERR yaml: line 3: exceeded max flow depth of 64";
  const Flow flows[] = {
      {"lists", "a:\n\n b: " + rep(65, "[") + rep(65, "]"), tooDeep},
      {"maps", "a:\n\n b: " + rep(65, "{a: ") + "1" + rep(65, "}"), tooDeep},
      {"mixed, in a key",
       "a:\n\n " + rep(33, "{? [") + "x" + rep(33, "]: 1}") + ": 1", tooDeep},
      {"past the limit on a later line",
       "a: " + rep(64, "[") + "\n  [x]" + rep(64, "]"),
       "ERR yaml: line 2: exceeded max flow depth of 64"},
      {"at the limit", "x-yav-dict: {a: " + rep(63, "[") + rep(63, "]") + "}",
       "{'a':[[[["},
      {"at the limit, under block levels",
       "x-yav-dict:\n  a:\n    - - - " + rep(64, "[") + rep(64, "]"),
       "{'a':[[[[[[["},
      {"many closed in turn",
       "x-yav-dict: {a: [" + rep(2000, rep(62, "[") + rep(62, "]") + ", ") +
           "x]}",
       "{'a':[[[["},
  };
  for (const Flow& f : flows) {
    SCOPED_TRACE(f.name);
    const std::string got = decodeDict(f.yaml + "\n");
    EXPECT_EQ(got.substr(0, f.want.size()), f.want) << got.substr(0, 200);
  }
  std::string block;
  for (std::size_t i = 0; i < deep; ++i) {
    block += std::string(i, ' ') + "k:\n";
  }
  EXPECT_EQ(decodeDict(block).rfind("ERR yaml: line ", 0), 0u);
  EXPECT_NE(decodeDict(block).find("exceeded max depth of 10000"),
            std::string::npos);
  std::string ok = "x-yav-dict:\n  a:\n    " + rep(9990, "- ") + "x\n";
  Arena arena;
  auto doc = decodeBytes(ok, kDictKey, arena);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_NE(doc->kept, nullptr);
  ASSERT_EQ(doc->kept->entries().size(), 1u);
  int depth = 0;
  for (const Value* v = doc->kept->entries()[0].value; v->kind() == Kind::List;
       v = v->items().empty() ? nullptr : v->items()[0]) {
    ++depth;
    if (v->items().empty())
      break;
  }
  EXPECT_EQ(depth, 9990);

  // Nine levels of ten aliases each would expand to a billion texts.
  std::string laughs = "a0: &a0 lol\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) {
      laughs += (j ? ", *a" : "*a") + std::to_string(i - 1);
    }
    laughs += "]\n";
  }
  EXPECT_NE(decodeDict(laughs).find("document contains excessive aliasing"),
            std::string::npos);
  EXPECT_NE(
      decodeDict(laughs + "x-yav-dict: {a: *a9}\n").find("excessive aliasing"),
      std::string::npos);

  // Many codes naming one large text.
  std::string huge = "t: &t '" + std::string(1 << 20, 'x') + "'\nx-yav-dict:\n";
  for (int i = 0; i < 200; ++i)
    huge += "  E" + std::to_string(i) + ": *t\n";
  EXPECT_NE(decodeDict(huge).find("excessive aliasing"), std::string::npos);
}

// A source that hands out its bytes in small uneven pieces, and can fail
// once `failAt` bytes have gone out.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t failAt)
      : bytes_(bytes), failAt_(failAt) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    if (given_ >= failAt_)
      return Error{"read doc: input/output error"};
    std::size_t n = std::min(
        {size, bytes_.size() - given_, 1 + given_ % 7, failAt_ - given_});
    std::memcpy(buf, bytes_.data() + given_, n);
    given_ += n;
    return n;
  }
  std::size_t given() const { return given_; }

 private:
  std::string_view bytes_;
  std::size_t failAt_;
  std::size_t given_ = 0;
};

std::string decodePieces(const std::string& yaml, std::size_t failAt) {
  Arena arena;
  PieceSource source(yaml, failAt);
  return pictureOutcome(
      decodeWithLibyaml(source, kDictKey, arena, TextHash(7)));
}

// The document reaches the parser in pieces; what is decoded must not
// depend on where the pieces end, anchors and aliases across them included.
TEST(DecodeDocument, PiecesDecodeAsTheWhole) {
  std::string doc = "base: &base {E0: zero}\npaths:\n";
  for (int i = 0; doc.size() < (256u << 10); ++i) {
    doc += "  /p" + std::to_string(i) + ":\n    get: {summary: \"" +
           std::string(40, 'x') + "\"}\n";
  }
  doc += "x-yav-dict:\n  <<: *base\n  E1: one\n  E2: [1, 2]\n";
  const std::string want = decodeDict(doc);
  ASSERT_EQ(want, "{'E0':'zero','E1':'one','E2':[i1,i2,],}");
  EXPECT_EQ(decodePieces(doc, std::string::npos), want);
  EXPECT_EQ(decodePieces(doc + "  E1: again\n", std::string::npos),
            decodeDict(doc + "  E1: again\n"));
  const std::string utf16 = "\xff\xfe" + [] {
    std::string s;
    for (char c : std::string("x-yav-dict: {E1: \"\xe4\"}\n")) {
      s += c;
      s += '\0';
    }
    return s;
  }();
  EXPECT_EQ(decodePieces(utf16, std::string::npos), decodeDict(utf16));
}

// A failure to read wins over every other outcome, wherever it happens:
// before a syntax error, after one, after the first document, in a second
// document that is never decoded.
TEST(DecodeDocument, ReadErrorsWin) {
  const std::string readErr = "ERR read doc: input/output error";
  const std::string good = "x-yav-dict: {E1: one}\n";
  EXPECT_EQ(decodePieces(good, std::string::npos), "{'E1':'one',}");
  // A prologue of too many directives is refused before the parser sees
  // it, in whatever pieces it comes.
  std::string directives;
  for (int i = 0; i < 150; ++i)
    directives += "%TAG !t" + std::to_string(i) + "! tag:e.com,2000:\n";
  directives += "---\n" + good;
  EXPECT_EQ(decodePieces(directives, std::string::npos),
            "ERR yaml: line 101: found more than 100 directives");
  struct Case {
    const char* name;
    std::string yaml;
  };
  const Case cases[] = {
      {"good", good},
      {"syntax error first", "a: [\n" + std::string(1000, ' ') + "\n"},
      {"bad encoding first", "\xff\xff" + good + std::string(1000, ' ')},
      {"duplicates first", "a: 1\na: 2\n" + good + std::string(1000, '#')},
      {"second document", good + "---\n" + std::string(1000, '#') + "\n"},
      {"second document broken", good + "...\n]]]" + std::string(1000, ' ')},
      {"list root", "- 1\n" + std::string(1000, '#')},
      {"too many directives", directives + std::string(1000, '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, c.yaml.size() / 2,
                           c.yaml.size() - 1}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(decodePieces(c.yaml, at), readErr);
    }
  }
  // The whole file is read after the first document.
  Arena arena;
  const std::string two = good + "---\n" + std::string(200000, '#') + "\n";
  PieceSource source(two, std::string::npos);
  ASSERT_TRUE(decodeWithLibyaml(source, kDictKey, arena, TextHash(7)));
  EXPECT_EQ(source.given(), two.size());
}

}  // namespace
}  // namespace marlix

namespace marlix {
namespace {

// Every table keyed by document text is seeded; what is decoded, and the
// order of every report, must not depend on the seed.
TEST(DecodeDocument, OutputDoesNotDependOnTheSeed) {
  std::string doc = "base: &base {E5: five, 7: seven, 1.5: x}\n";
  doc += "x-yav-dict:\n  <<: [*base, {E6: six, E5: later}]\n";
  for (int i = 0; i < 300; ++i)
    doc += "  E" + std::to_string(i * 7919 % 1000) + ": t" + std::to_string(i) +
           "\n";
  doc += "g: {<<: *base, 7: own, 2024-01-02: d, true: b}\n";
  std::string dups = "m:\n";
  for (int i = 0; i < 40; ++i)
    dups += "  k" + std::to_string(i % 9) + ": " + std::to_string(i) + "\n";
  for (const std::string& yaml : {doc, doc + dups}) {
    std::string first;
    for (std::uint64_t seed : {0ull, 1ull, 0x9e3779b97f4a7c15ull, ~0ull}) {
      Arena arena;
      auto got = decodeBytes(yaml, kDictKey, arena, TextHash(seed));
      std::string pic = got ? picture(*got->kept) : "ERR " + got.error();
      if (first.empty())
        first = pic;
      EXPECT_EQ(pic, first) << "seed " << seed;
    }
  }
}

// What libyaml alone makes of a document.
std::string decodeWithLibyaml(const std::string& yaml) {
  Arena arena;
  StringSource source(yaml);
  return pictureOutcome(
      decodeWithLibyaml(source, kDictKey, arena, TextHash(7), yaml.size()));
}

// How many events the fast source gives before it declines or the stream
// ends, and whether it declined.
struct FastRun {
  long events = 0;
  bool declined = false;
};
FastRun runFastEvents(const std::string& yaml) {
  StringSource source(yaml);
  FastEvents events(source);
  Event ev;
  FastRun run;
  for (;; ++run.events) {
    switch (events.next(&ev)) {
      case FastEvents::Step::Event:
        if (ev.type == EventType::StreamEnd)
          return run;
        break;
      case FastEvents::Step::Declined:
        run.declined = true;
        return run;
      case FastEvents::Step::Failed:
        return run;
    }
  }
}

// A mapping of `n` entries, one a line, beside the dictionary: a decline in
// the lines after it comes after many composed events.
std::string manyEntries(int n) {
  std::string doc = "paths:\n";
  for (int i = 0; i < n; ++i)
    doc += "  /p" + std::to_string(i) + ": {get: x" + std::to_string(i) + "}\n";
  return doc;
}

// A decline in the last lines keeps what was composed before it: the
// dictionary, the keys seen (a duplicate across the decline is found), the
// anchors (an alias after it names a node before it) and the root's merges.
// The decode gives exactly what libyaml alone gives, failures included.
TEST(DecodeDocument, ALateDeclineGoesOnWithLibyaml) {
  const std::string body = manyEntries(300) + "base: &base {E9: nine}\n" +
                           "x-yav-dict:\n  E1: one\n  E2: two\n";
  const Case cases[] = {
      {"tab after a key", body + "x-tab:\t1\n", "{'E1':'one','E2':'two',}"},
      {"tag on a value", body + "x-tag: !x 1\n", "{'E1':'one','E2':'two',}"},
      {"tag on the dictionary's value",
       manyEntries(300) + "x-yav-dict:\n  E1: !!str 1\n  E2: two\n",
       "{'E1':'1','E2':'two',}"},
      {"alias after the decline", body + "x-tab:\t1\nx-again: *base\n",
       "{'E1':'one','E2':'two',}"},
      {"merge after the decline",
       manyEntries(300) + "base: &base {E9: nine}\nx-tab:\t1\n" +
           "x-yav-dict:\n  <<: *base\n  E1: one\n",
       "{'E1':'one','E9':'nine',}"},
      {"duplicate across the decline", body + "x-tab:\t1\nbase: again\n",
       "ERR yaml: unmarshal errors:\n  line 307: mapping key \"base\" already "
       "defined at line 302"},
      {"syntax error after the decline", body + "x-tab:\t1\nx: [1,\n",
       "ERR yaml: line 308: did not find expected node content"},
      {"the dictionary after the decline",
       manyEntries(300) + "x-tab:\t1\nx-yav-dict: {E3: three}\n",
       "{'E3':'three',}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fastEventsAvailable()) {
      const FastRun fast = runFastEvents(c.yaml);
      EXPECT_TRUE(fast.declined);
      EXPECT_GT(fast.events, 1000);
    }
    EXPECT_EQ(decodeDict(c.yaml), c.want);
    EXPECT_EQ(decodeWithLibyaml(c.yaml), c.want);
  }
}

// Where the composer refuses an event the fast source gave, libyaml may
// refuse bytes before it gives that event (it scans ahead of its events for
// a node that may be a key): its failure then stands, else the composer's.
// A duplicate key waits for the end, so any refusal of libyaml's comes
// first.
TEST(DecodeDocument, AComposerFailureWaitsForLibyaml) {
  const std::string head = manyEntries(50) + "x-yav-dict: {E1: one}\n";
  // head gives 261 events; "x" and the list's start follow.
  constexpr long kAlias = 264;
  struct FailCase {
    const char* name;
    std::string yaml;
    std::string want;
    long fastEvents;  // the fast source gives at least these many events
  };
  const FailCase cases[] = {
      {"unknown anchor", head + "x:\n- *nope\ny: 1\n",
       "ERR yaml: line 54: unknown anchor 'nope' referenced", kAlias},
      {"unknown anchor, then bytes libyaml refuses scanning ahead",
       head + "x:\n- *nope\n\"open\n",
       "ERR yaml: line 56: found unexpected end of stream", kAlias},
      {"unknown anchor, then bytes libyaml refuses later",
       head + "x:\n- *nope\ny: \"open\n",
       "ERR yaml: line 54: unknown anchor 'nope' referenced", kAlias},
      {"duplicate key, then bytes libyaml refuses",
       head + "a: 1\na: 2\nb: \"open\n",
       "ERR yaml: line 56: found unexpected end of stream", 265},
      {"duplicate key, then a decline", head + "a: 1\na: 2\nc: 3\nb:\t1\n",
       "ERR yaml: unmarshal errors:\n  line 54: mapping key \"a\" already "
       "defined at line 53",
       265},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (fastEventsAvailable()) {
      EXPECT_GE(runFastEvents(c.yaml).events, c.fastEvents);
    }
    EXPECT_EQ(decodeWithLibyaml(c.yaml), c.want);
    EXPECT_EQ(decodeDict(c.yaml), c.want);
  }
}

// A document in memory, read in small uneven pieces, that fails once
// `failAt` bytes have gone out on a given pass (from 1; 0: every pass), or
// refuses to rewind.
class RereadSource : public RewindableSource {
 public:
  RereadSource(std::string_view bytes, int failPass, std::size_t failAt,
               bool rewindFails = false)
      : bytes_(bytes),
        failPass_(failPass),
        failAt_(failAt),
        rewindFails_(rewindFails) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    const bool fails = failPass_ == 0 || pass_ == failPass_;
    const std::size_t stop = fails ? failAt_ : bytes_.size();
    if (given_ >= stop)
      return given_ == bytes_.size() ? Result<std::size_t>(std::size_t{0})
                                     : Error{"read doc: input/output error"};
    const std::size_t n = std::min({size, stop - given_, 1 + given_ % 4093});
    std::memcpy(buf, bytes_.data() + given_, n);
    given_ += n;
    return n;
  }
  Status rewind() override {
    if (rewindFails_)
      return Error{"read doc: stale file handle"};
    ++pass_;
    given_ = 0;
    return Ok{};
  }
  int passes() const { return pass_; }

 private:
  std::string_view bytes_;
  int failPass_;
  std::size_t failAt_;
  bool rewindFails_;
  int pass_ = 1;
  std::size_t given_ = 0;
};

// A read fault in the second pass, or in every pass, is the outcome, as in
// a decode by libyaml alone; so is a fault in the first pass before the
// decline, and a failure to read the file again. Without a fault, the second
// pass reads the source once and gives what libyaml alone gives; a document
// the fast source gives whole is read once.
TEST(DecodeDocument, ReadFaultsInTheSecondPassWin) {
  const std::string readErr = "ERR read doc: input/output error";
  const std::string doc =
      manyEntries(2000) + "x-yav-dict: {E1: one}\nx-tab:\t1\nx-more: 2\n";
  const std::string libyaml = decodeWithLibyaml(doc);
  ASSERT_EQ(libyaml, "{'E1':'one',}");
  auto decode = [&doc](RereadSource& source) {
    Arena arena;
    return pictureOutcome(
        decodeFastFirst(source, kDictKey, arena, TextHash(7), doc.size()));
  };
  {
    RereadSource clean(doc, 1, doc.size());
    EXPECT_EQ(decode(clean), libyaml);
    EXPECT_EQ(clean.passes(), fastEventsAvailable() ? 2 : 1);
  }
  const std::size_t decline = doc.find('\t');
  struct Fault {
    int pass;
    std::size_t at;
  };
  std::vector<Fault> faults;
  for (std::size_t at : {std::size_t{0}, doc.size() / 2, decline - 1}) {
    faults.push_back({1, at});  // the fast pass stops reading at the decline
  }
  // Without the fast path, libyaml reads the source once.
  const std::vector<int> passes =
      fastEventsAvailable() ? std::vector<int>{0, 2} : std::vector<int>{0};
  for (int pass : passes) {
    for (std::size_t at : {std::size_t{0}, doc.size() / 2, decline - 1,
                           decline + 1, doc.size() - 1}) {
      faults.push_back({pass, at});
    }
  }
  for (const Fault& f : faults) {
    SCOPED_TRACE("pass " + std::to_string(f.pass) + " at " +
                 std::to_string(f.at));
    RereadSource faulty(doc, f.pass, f.at);
    EXPECT_EQ(decode(faulty), readErr);
  }
  // Where the fast source gives the whole stream, its outcome stands at
  // once, a failure too: the source is read once, faults included.
  const std::string whole = manyEntries(2000) + "x-yav-dict: {E1: one}\n";
  const std::string twice = whole + "x-yav-dict: {E2: two}\n";
  for (const std::string* d : {&whole, &twice}) {
    auto once = [d](int failPass, std::size_t at) {
      RereadSource source(*d, failPass, at);
      Arena arena;
      std::string got = pictureOutcome(
          decodeFastFirst(source, kDictKey, arena, TextHash(7), d->size()));
      EXPECT_EQ(source.passes(), 1);
      return got;
    };
    EXPECT_EQ(once(1, d->size()), decodeWithLibyaml(*d));
    for (std::size_t at : {std::size_t{0}, d->size() / 2, d->size() - 1}) {
      SCOPED_TRACE("whole stream, at " + std::to_string(at));
      EXPECT_EQ(once(0, at), readErr);
    }
  }
  RereadSource stale(doc, 1, doc.size(), true);
  EXPECT_EQ(decode(stale), fastEventsAvailable()
                               ? "ERR read doc: stale file handle"
                               : libyaml);
}

// A source whose second pass gives other bytes and does not say so: the
// debug and sanitizer builds find the events before the decline that are
// not libyaml's; the release build composes on. Where the events agree, the
// check passes unseen.
class SwappingSource : public RewindableSource {
 public:
  SwappingSource(std::string_view first, std::string_view second)
      : now_(first), second_(second) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    return now_.read(buf, size);
  }
  Status rewind() override {
    now_ = StringSource(second_);
    return Ok{};
  }

 private:
  StringSource now_;
  std::string_view second_;
};

TEST(DecodeDocument, TheEventsBeforeADeclineAreChecked) {
  if (!fastEventsAvailable())
    GTEST_SKIP() << "no fast path in this build";
  const std::string head = "a: 1\nb: [x, y]\n";
  const std::string doc = head + "x-tab:\t1\nx-yav-dict: {E1: one}\n";
  auto decode = [&doc](std::string_view second) {
    SwappingSource source(doc, second);
    Arena arena;
    return pictureOutcome(
        decodeFastFirst(source, kDictKey, arena, TextHash(7), doc.size()));
  };
  EXPECT_EQ(decode(doc), "{'E1':'one',}");
  const std::string other =
      "a: 2\nb: [x, y]\nx-tab:\t1\nx-yav-dict: {E1: one}\n";
#if MARLIX_CHECK_DECLINE
  EXPECT_EQ(decode(other),
            "ERR internal error: the fast event source's events before its "
            "decline are not libyaml's");
#else
  EXPECT_EQ(decode(other), "{'E1':'one',}");
#endif
}

}  // namespace
}  // namespace marlix
