/*
 * Tests the Json tree: writing in pretty, compact and piece-by-piece forms, the order of keys when
 * written, fault texts from typed accessors, editing objects, sharing texts between copies,
 * equality, debug text, and trees too deep for recursion. Most checks compare to_string_fmt output
 * with literal JSON text, so the writer serves as the reference for the other features. Faults are
 * caught as support::Fault. The deep trees are built level by level, each level moved into its
 * wrapper.
 */
#include "parser/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>

#include "support/fault.h"

namespace quorvel::parser {
namespace {

using Object = Json::Object;
using Array = Json::Array;

// The fault text of `action`, or "(no fault)".
std::string fault_text(const std::function<void()>& action) {
  // Any exception other than support::Fault escapes and fails the test, and an action that returns
  // normally gives the marker text.
  try {
    action();
  } catch (const support::Fault& fault) {
    return fault.message();
  }
  return "(no fault)";
}

TEST(JsonWriter, EscapesControlBytesQuoteAndBackslashOnly) {
  const Json text = Json::from("\t\"\\\x01\x7F\xC3\xA9/\n\r\x1F");
  EXPECT_EQ(text.to_string_fmt(false), "\"\\t\\\"\\\\\\u0001\x7F\xC3\xA9/\\n\\r\\u001f\"");
  // A scalar has no layout, so the pretty and compact forms are the same.
  EXPECT_EQ(text.to_string_fmt(true), text.to_string_fmt(false));
  // Keys take the same escapes, so the text stays valid JSON whatever the key.
  EXPECT_EQ(Json(Object{{"a\"b\n", 1}}).to_string_fmt(false), "{\"a\\\"b\\n\":1}");
  EXPECT_EQ(Json(Object{{"plain_key", 1}}).to_string_fmt(false), "{\"plain_key\":1}");
}

TEST(JsonWriter, Scalars) {
  EXPECT_EQ(Json().to_string_fmt(true), "null");
  EXPECT_EQ(Json(true).to_string_fmt(true), "true");
  EXPECT_EQ(Json(false).to_string_fmt(false), "false");
  EXPECT_EQ(Json(0).to_string_fmt(false), "0");
  // Both ends of the 64-bit range are written digit for digit.
  EXPECT_EQ(Json(std::numeric_limits<std::int64_t>::min()).to_string_fmt(false),
            "-9223372036854775808");
  EXPECT_EQ(Json(std::numeric_limits<std::int64_t>::max()).to_string_fmt(true),
            "9223372036854775807");
}

TEST(JsonWriter, PrettyAndCompactForms) {
  // An object holding a rule array with one element, and a file name.
  const Json tree(Object{
      {"rule", Array{Object{{"head", 1}, {"body", Array{}}}}},
      {"file_name", "main"},
  });
  // The pretty form indents one blank per level. "head" is written before "body" although that is
  // not byte order, an order that KeyPriorityOrder pins down.
  EXPECT_EQ(tree.to_string_fmt(true),
            "{\n"
            " \"file_name\": \"main\",\n"
            " \"rule\": [\n"
            "  {\n"
            "   \"head\": 1,\n"
            "   \"body\": []\n"
            "  }\n"
            " ]\n"
            "}");
  EXPECT_EQ(tree.to_string_fmt(false),
            "{\"file_name\":\"main\",\"rule\":[{\"head\":1,\"body\":[]}]}");

  // operator<< and to_string both give the pretty form.
  std::ostringstream display;
  display << tree;
  EXPECT_EQ(display.str(), tree.to_string_fmt(true));
  EXPECT_EQ(to_string(tree), tree.to_string_fmt(true));
}

TEST(JsonWriter, EmptyContainersStayTwoCharactersWhenNested) {
  const Json tree(Object{{"a", Array{}}, {"b", Object{}}, {"c", Array{Array{}, Object{}}}});
  // Empty containers stay "[]" and "{}" even in pretty mode and when nested, instead of opening a
  // line of their own.
  EXPECT_EQ(tree.to_string_fmt(true), "{\n \"a\": [],\n \"b\": {},\n \"c\": [\n  [],\n  {}\n ]\n}");
  EXPECT_EQ(tree.to_string_fmt(false), "{\"a\":[],\"b\":{},\"c\":[[],{}]}");
  EXPECT_EQ(Json::empty_array().to_string_fmt(true), "[]");
  EXPECT_EQ(Json::empty_object().to_string_fmt(true), "{}");
}

TEST(JsonWriter, KeyPriorityOrder) {
  const Json rule(
      Object{{"full_text", 0}, {"head", 0}, {"body", 0}, {"zeta", 0}, {"alpha", 0}, {"", 0}});
  // Ranked keys come first (head, then body), then unranked keys in byte order with the empty key
  // first, and full_text comes last.
  EXPECT_EQ(rule.to_string_fmt(false),
            "{\"head\":0,\"body\":0,\"\":0,\"alpha\":0,\"zeta\":0,\"full_text\":0}");

  // The keys are inserted in an order unlike the one written, so the written order comes only from
  // their ranks.
  Object node;
  for (const char* key : {"subscript", "expression_heritage", "call", "predicate", "variable",
                          "literal", "expression", "conjunct", "conjunction", "field_value",
                          "field", "value", "record", "predicate_name", "full_text"}) {
    node.emplace(key, 0);
  }
  EXPECT_EQ(Json(std::move(node)).to_string_fmt(false),
            "{\"conjunction\":0,\"expression\":0,\"field\":0,\"field_value\":0,"
            "\"predicate_name\":0,\"conjunct\":0,\"literal\":0,\"record\":0,\"value\":0,"
            "\"variable\":0,\"predicate\":0,\"call\":0,\"expression_heritage\":0,"
            "\"subscript\":0,\"full_text\":0}");
  // Only exact keys have a rank of their own.
  EXPECT_EQ(key_priority("Head"), 50);
  EXPECT_EQ(key_priority("head "), 50);
  // The empty key also falls back to 50, which is why it sorts among the unranked keys above.
  EXPECT_EQ(key_priority(""), 50);
}

// Pieces of any size join to exactly the text written whole.
TEST(JsonWriter, PiecesJoinToTheWholeText) {
  const Json tree(Object{
      {"rule", Array{Object{{"head", "h\u00e9"}, {"body", Array{1, Array{}}}}, Object{}, "tail"}}});
  for (bool pretty : {true, false}) {
    // A limit of 1 and a limit of 7 both force many pieces, while 1000 is longer than this tree's
    // whole text, so exactly one piece comes back.
    for (std::size_t piece_bytes : {1, 7, 1000}) {
      std::vector<std::string> pieces;
      tree.write_pieces(pretty, piece_bytes,
                        [&pieces](std::string piece) { pieces.push_back(std::move(piece)); });
      std::string joined;
      for (std::size_t at = 0; at < pieces.size(); ++at) {
        if (at + 1 < pieces.size()) {
          // piece_bytes is a lower bound for every piece except the last.
          EXPECT_GE(pieces[at].size(), piece_bytes);
        }
        joined += pieces[at];
      }
      EXPECT_EQ(joined, tree.to_string_fmt(pretty)) << piece_bytes;
      EXPECT_EQ(pieces.size() > 1, piece_bytes < 1000) << piece_bytes;
    }
  }
}

// Freeing each container as it is written gives the same text, and leaves nothing behind, also
// for a tree too deep for recursion.
TEST(JsonWriter, WritingAndFreeingGivesTheSameText) {
  std::vector<Json> trees;
  // The first tree mixes the kinds, the second is a bare scalar, and the third nests 200,000
  // arrays, each holding the next level and its level number.
  trees.emplace_back(Object{{"rule", Array{Object{{"head", "h\u00e9"}, {"body", Array{1, Array{}}}},
                                           Object{}, "tail", Object{{"a", Object{{"b", 2}}}}}}});
  trees.emplace_back("scalar");
  Json chain = Json::empty_array();
  for (int level = 0; level < 200'000; ++level) {
    Array wrapper;
    wrapper.push_back(std::move(chain));
    wrapper.push_back(Json(level));
    chain = Json(std::move(wrapper));
  }
  trees.push_back(std::move(chain));
  for (Json& tree : trees) {
    // The whole text is taken first, because writing and freeing consumes the tree.
    const std::string whole = tree.to_string_fmt(false);
    std::string joined;
    tree.write_pieces_and_free(false, 1000, [&joined](std::string piece) { joined += piece; });
    EXPECT_EQ(joined, whole);
    // After writing and freeing, the tree is left null.
    EXPECT_TRUE(tree.is_null());
  }
}

TEST(JsonWriter, PrettyAtDepthThree) {
  const Json value(Array{1, Object{{"a", Array{2}}}});
  std::string out = "x";
  // dump appends to `out` and starts at the given depth. At depth 3 the opening bracket gets no
  // indent, the items sit at four blanks, the nested object's content goes deeper, and the closing
  // bracket returns to three blanks.
  value.dump(out, true, 3);
  EXPECT_EQ(out,
            "x[\n"
            "    1,\n"
            "    {\n"
            "     \"a\": [\n"
            "      2\n"
            "     ]\n"
            "    }\n"
            "   ]");
}

TEST(JsonAccessors, FaultTexts) {
  // One value of each kind, so each accessor can be called on a kind it does not accept.
  const Json null, boolean(true), integer(1), text("x"), array(Array{}), object(Object{});
  struct Case {
    std::function<void()> action;
    std::string text;
  };
  // Const accessors name the expected kind and, in quotes, the kind found. Mutable accessors, set
  // and push_back name only the expected kind. A missing key gives the same text from at,
  // operator[] and at_mut, while find faults only on a value that is not an object.
  const Case cases[] = {
      {[&] { (void)array.as_object(); }, "expected object, got \"array\""},
      {[&] { (void)null.as_object(); }, "expected object, got \"null\""},
      {[&] { (void)object.as_array(); }, "expected array, got \"object\""},
      {[&] { (void)integer.as_str(); }, "expected string, got \"int\""},
      {[&] { (void)text.as_int(); }, "expected int, got \"string\""},
      {[&] { (void)boolean.as_var_name(); }, "expected string or int var_name, got \"bool\""},
      {[&] { (void)integer.find("k"); }, "expected object, got \"int\""},
      {[&] { (void)object.at("k"); }, "no entry found for key"},
      {[&] { (void)object["k"]; }, "no entry found for key"},
      {[] {
         Json value = 1;
         (void)value.as_object_mut();
       },
       "expected object"},
      {[] {
         Json value = "x";
         value.set("k", 1);
       },
       "expected object"},
      {[] {
         Json value(Object{});
         (void)value.as_array_mut();
       },
       "expected array"},
      {[] {
         Json value;
         value.push_back(1);
       },
       "expected array"},
      {[] {
         Json value(Object{});
         (void)value.at_mut("k");
       },
       "no entry found for key"},
  };
  for (const Case& each : cases) EXPECT_EQ(fault_text(each.action), each.text);

  // as_var_name accepts integers as well as strings and writes them in decimal with their sign.
  EXPECT_EQ(Json(7).as_var_name(), "7");
  EXPECT_EQ(Json(-12).as_var_name(), "-12");
  EXPECT_EQ(Json("x").as_var_name(), "x");
  EXPECT_EQ(Json::from("abc").as_str(), "abc");
  EXPECT_EQ(Json(-5).as_int(), -5);
}

TEST(JsonObject, EditsInPlace) {
  Json node(Object{{"b", 1}});
  // set adds a key that is not yet present and replaces the value of one that is. Output is in
  // byte order, so "a" comes before "b".
  node.set("a", 2);
  node.set("b", "replaced");
  EXPECT_EQ(node.to_string_fmt(false), "{\"a\":2,\"b\":\"replaced\"}");
  EXPECT_TRUE(node.contains("a"));
  EXPECT_EQ(node.find("zzz"), nullptr);
  // erase reports whether the key was there, so a second erase of "a" returns false.
  EXPECT_TRUE(node.erase("a"));
  EXPECT_FALSE(node.erase("a"));
  node.at_mut("b") = Json(Array{});
  node.at_mut("b").push_back(true);
  EXPECT_EQ(node.to_string_fmt(false), "{\"b\":[true]}");
}

// Copies of a tree share its texts; an edit through one copy leaves the others as they were.
TEST(JsonObject, CopiesShareTextsUntilOneIsEdited) {
  const std::string long_text(100, 'x');
  Json original(Object{{"a", "short"}, {"b", long_text}, {"c", Array{"in an array"}}});
  // The stored text of "b" has this address. If the copy shows the same address, the text is
  // shared rather than duplicated.
  const std::string* shared = &original.at("b").as_str();
  Json copy = original;
  EXPECT_EQ(&copy.at("b").as_str(), shared);
  // Edits made through the copy must leave the original's text and its address untouched, as the
  // next lines check.
  copy.at_mut("b").as_str_mut() += "y";
  copy.at_mut("a").as_str_mut() = "edited";
  copy.at_mut("c").as_array_mut()[0].as_str_mut().clear();
  EXPECT_EQ(original.to_string_fmt(false),
            "{\"a\":\"short\",\"b\":\"" + long_text + "\",\"c\":[\"in an array\"]}");
  EXPECT_EQ(&original.at("b").as_str(), shared);
  EXPECT_EQ(copy.at("b").as_str(), long_text + "y");
  EXPECT_EQ(copy.to_string_fmt(false).substr(0, 16), "{\"a\":\"edited\",\"b");
  EXPECT_NE(copy, original);
  // An edit of a text no other copy holds stays in place.
  std::string& own = copy.at_mut("b").as_str_mut();
  // Once the copy holds its own text, another as_str_mut returns the same address: nothing more is
  // detached.
  EXPECT_EQ(&copy.at_mut("b").as_str_mut(), &own);
  // A value moved out of the tree takes its text along; the original keeps its own.
  Json moved = std::move(original.at_mut("b"));
  EXPECT_EQ(&moved.as_str(), shared);
  EXPECT_TRUE(original.at("b").is_null());
  original = Json();
  EXPECT_EQ(moved.as_str(), long_text);
}

// Known keys share one text, others own theirs; either way an object iterates in byte order,
// however its entries came in, and finds each key (by scan when small, by halving when large).
TEST(JsonObject, KeysInByteOrderWhateverTheInsertionOrder) {
  // The list is in byte order, with "" first and the upper-case "Head" before any lower-case key.
  // It mixes known keys with near misses such as "head " and "predicate_names".
  const std::vector<std::string> sorted = {"",
                                           "Head",
                                           "a",
                                           "body",
                                           "head",
                                           "head ",
                                           "predicate",
                                           "predicate_name",
                                           "predicate_names",
                                           "variable",
                                           "x_long_key_that_is_not_known",
                                           "zeta",
                                           "~"};
  // Each layout and lookup path is run with an object of 3 keys and with all 13 keys.
  for (std::size_t count : {std::size_t{3}, sorted.size()}) {
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{7}}) {
      Object entries;
      // Each step visits the first `count` keys in a different order (steps prime to 13).
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Example: with step 5, i = 0, 1, 2 give (0+3)%13 = 3, (5+3)%13 = 8 and (10+3)%13 = 0. So
        // the keys arrive as "body", "predicate_name", "".
        const std::size_t at = (i * step + 3) % sorted.size();
        // Each value is the key's index in the sorted list, so iteration order can be checked
        // against the values.
        if (at < count) entries.emplace(sorted[at], static_cast<int>(at));
      }
      // emplace on a present key returns false and keeps the old value, which is 0.
      EXPECT_FALSE(entries.emplace(sorted[0], -1).second);  // present: unchanged
      std::vector<std::string> keys;
      for (const auto& [key, value] : entries) {
        keys.emplace_back(key);
        EXPECT_EQ(value, Json(static_cast<int>(keys.size() - 1))) << key.view();
      }
      EXPECT_EQ(keys, std::vector<std::string>(sorted.begin(), sorted.begin() + count));
      for (std::size_t at = 0; at < count; ++at) {
        ASSERT_NE(entries.find(sorted[at]), entries.end()) << sorted[at];
        EXPECT_EQ(entries.find(sorted[at])->second, Json(static_cast<int>(at)));
      }
      EXPECT_EQ(entries.find("predicate_nam"), entries.end());
      EXPECT_EQ(entries.find("zz"), entries.end());

      Json copy;
      {
        // The original is destroyed at the end of this scope, so the copy's keys must not depend
        // on it.
        const Json original(std::move(entries));
        copy = original;  // owned key texts are copied, not shared
        EXPECT_EQ(copy, original);
      }
      EXPECT_TRUE(copy.erase(sorted[count - 1]));
      EXPECT_FALSE(copy.contains(sorted[count - 1]));
      EXPECT_EQ(copy.as_object().size(), count - 1);
      // After the last key in byte order is erased, the empty key is still first.
      EXPECT_EQ(copy.as_object().begin()->first, std::string_view(""));
    }
  }
}

// The first entries of an object live inside it: objects of every size copy, move, insert in
// the middle, erase and grow alike, and a moved-from object is empty and usable.
TEST(JsonObject, EntriesInsideAndOutsideTheObject) {
  const std::vector<std::string> keys = {"e", "b", "d", "a", "c", "f"};
  // The keys are inserted out of byte order, and every size from 0 to 6 is run, the empty object
  // included.
  for (std::size_t count = 0; count <= keys.size(); ++count) {
    Object entries;
    for (std::size_t at = 0; at < count; ++at) {
      entries.insert_or_assign(keys[at], Json(Array{static_cast<int>(at)}));
    }
    Object copied(entries);
    Object moved(std::move(entries));
    // A moved-from object is empty, and it still accepts a new entry.
    EXPECT_TRUE(entries.empty());
    entries.emplace("z", Json(1));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(Json(copied), Json(moved));
    std::string order;
    for (const auto& [key, value] : moved) order += key.view();
    std::string expected;
    for (std::size_t at = 0; at < count; ++at) expected += keys[at];
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(order, expected);
    if (count > 0) {
      // Erasing by iterator and then inserting the same key again must give the new value,
      // whatever the object's size.
      moved.erase(moved.find(keys[0]));
      EXPECT_EQ(moved.size(), count - 1);
      EXPECT_FALSE(moved.contains(keys[0]));
      moved.insert_or_assign(keys[0], Json("again"));
      EXPECT_EQ(moved.find(keys[0])->second, Json("again"));
    }
    Object assigned;
    assigned.emplace("q", Json(2));
    // Move assignment replaces the existing "q" entry completely, and copy assignment then
    // overwrites again.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), count);
    assigned = copied;
    EXPECT_EQ(Json(assigned), Json(copied));
  }
}

TEST(JsonObject, PayloadAddressesSurviveMoves) {
  Array statements;
  statements.emplace_back(Object{{"head", 1}});
  // This address stays the same while the array reallocates and while the array moves into a Json.
  // So the object does not live inside the array's element storage.
  const Object* first = &statements[0].as_object();
  for (int i = 0; i < 100; ++i) statements.emplace_back(Object{});  // reallocates
  EXPECT_EQ(&statements[0].as_object(), first);
  Json tree(std::move(statements));
  EXPECT_EQ(&tree.as_array()[0].as_object(), first);
}

TEST(JsonObject, AssigningADescendantToItsAncestor) {
  Json tree(Object{{"a", Object{{"b", Array{1, 2}}}}});
  // The child is moved out of the tree and assigned to the tree itself, and the result must be the
  // child's content. The next line does the same by copying from a descendant.
  tree = std::move(tree.at_mut("a"));
  EXPECT_EQ(tree.to_string_fmt(false), "{\"b\":[1,2]}");
  tree = tree.at("b");
  EXPECT_EQ(tree.to_string_fmt(false), "[1,2]");
}

TEST(JsonEquality, StructuralAndIndependentOfInsertionOrder) {
  // Objects filled in opposite orders compare equal and write the same text.
  Json first = Json::empty_object();
  first.set("x", 1);
  first.set("y", Array{"a", Json()});
  Json second = Json::empty_object();
  second.set("y", Array{"a", Json()});
  second.set("x", 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.to_string_fmt(false), second.to_string_fmt(false));

  // clone gives an equal tree whose object has a different address.
  const Json copy = first.clone();
  EXPECT_EQ(copy, first);
  EXPECT_NE(&copy.as_object(), &first.as_object());

  // Values of different kinds are never equal (1 vs "1", null vs false). Arrays compare by order
  // and length, and objects by their keys as well as their values.
  EXPECT_NE(Json(1), Json("1"));
  EXPECT_NE(Json(), Json(false));
  EXPECT_NE(Json(Array{1, 2}), Json(Array{2, 1}));
  EXPECT_NE(Json(Array{1}), Json(Array{1, 1}));
  EXPECT_NE(Json(Object{{"a", 1}}), Json(Object{{"b", 1}}));
  EXPECT_NE(Json(Object{{"a", 1}}), Json(Object{{"a", 1}, {"b", 1}}));
  EXPECT_NE(Json(Object{{"a", Array{Object{}}}}), Json(Object{{"a", Array{Array{}}}}));
}

TEST(JsonDebug, Forms) {
  const Json tree(Object{
      {"k", Array{1, Json(), true, Object{}, Array{}}},
      {"a\"", "x"},
  });
  // The debug form names each kind and writes keys quoted and escaped, in byte order ("a\"" before
  // "k"), with ", " and ": " as separators.
  EXPECT_EQ(tree.debug(),
            "Object({\"a\\\"\": Str(\"x\"), \"k\": Array([Int(1), Null, Bool(true), Object({}), "
            "Array([])])})");
  EXPECT_EQ(Json(-3).debug(), "Int(-3)");
  EXPECT_EQ(Json(false).debug(), "Bool(false)");
}

TEST(JsonDebug, QuotesTexts) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"\"\\'", "\"\\\"\\\\'\""},
      {std::string("\t\n\r\0", 4), "\"\\t\\n\\r\\0\""},
      {"\x01\x7F", "\"\\u{1}\\u{7f}\""},
      {"é ∞ 日", "\"é ∞ 日\""},
      {"e\xCC\x81", "\"e\\u{301}\""},                      // combining acute accent
      {"\xE2\x80\x8B", "\"\\u{200b}\""},                   // zero-width space (format)
      {"\xC2\xA0|\xE2\x80\xA8", "\"\\u{a0}|\\u{2028}\""},  // separators other than the blank
      {"\xF3\xA0\x80\x81", "\"\\u{e0001}\""},              // language tag (format)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},        // emoji
  };
  for (const Case& each : cases) {
    EXPECT_EQ(Json(each.text).debug(), "Str(" + each.quoted + ")") << each.text;
  }
}

// A chain `depth` levels deep, alternating arrays and objects, with a number at the bottom.
Json deep_chain(int depth) {
  // Level 0 wraps in an array, so an odd depth ends with an array at the top and an even depth
  // with an object. For example, deep_chain(2) is {"k":[7]}.
  Json node = 7;
  for (int level = 0; level < depth; ++level) {
    if (level % 2 == 0) {
      Array wrapper;  // not Array{...}: an initializer list would copy the chain
      wrapper.push_back(std::move(node));
      node = Json(std::move(wrapper));
    } else {
      Object wrapper;
      wrapper.emplace("k", std::move(node));
      node = Json(std::move(wrapper));
    }
  }
  return node;
}

TEST(JsonDeepTrees, CopyCompareWriteAndDestroyWithoutRecursion) {
  constexpr int kDepth = 300'000;
  {
    Json chain = deep_chain(kDepth);
    Json copy = chain;
    EXPECT_TRUE(copy == chain);
    // A chain two levels shorter has the same kind at the top, but it still has to compare
    // unequal.
    Json other = deep_chain(kDepth - 2);
    EXPECT_FALSE(other == chain);

    const std::string compact = chain.to_string_fmt(false);
    // Each array level writes "[]", each object level "{\"k\":}".
    EXPECT_EQ(compact.size(), static_cast<std::size_t>(kDepth / 2 * (2 + 6) + 1));
    EXPECT_EQ(compact.substr(0, 12), "{\"k\":[{\"k\":[");
    const std::string debug = chain.debug();
    EXPECT_EQ(debug.substr(0, 16), "Object({\"k\": Arr");
  }
  // A long chain inside a pretty dump costs O(depth^2) blanks, so keep that one smaller.
  const Json chain = deep_chain(2000);
  // Only the last character is checked, because the text ends with the outer object's brace.
  EXPECT_EQ(chain.to_string_fmt(true).back(), '}');
}

// Every level of a deep spine holds nested containers before and after the one that goes on, in
// arrays and objects alike, so that tearing it down keeps many containers half emptied at once.
TEST(JsonDeepTrees, DestroysBushyTreesWithoutRecursion) {
  constexpr int kDepth = 100'000;
  Json spine = deep_chain(3);
  // Each level is an array of four: a 2-deep chain, an object holding "a", "next" (the previous
  // spine) and "z", an empty object, and a 1-deep chain.
  for (int level = 0; level < kDepth; ++level) {
    Object wrapper;
    wrapper.emplace("a", deep_chain(level % 5));
    wrapper.emplace("next", std::move(spine));
    wrapper.emplace("z", Json("text"));
    Array siblings;
    siblings.push_back(deep_chain(2));
    siblings.push_back(Json(std::move(wrapper)));
    siblings.push_back(Json::empty_object());
    siblings.push_back(deep_chain(1));
    spine = Json(std::move(siblings));
  }
  // The deep, bushy tree must also copy and compare without recursion.
  Json copy = spine;
  EXPECT_TRUE(copy == spine);
  // A subtree taken out of a tree that is then dropped lives on by itself.
  Json inner = std::move(spine.as_array_mut()[1].at_mut("next"));
  // Dropping the rest of the spine must not touch the subtree moved out of it.
  spine = Json();
  EXPECT_EQ(inner.as_array().size(), 4u);
  EXPECT_EQ(inner.as_array()[3].as_array()[0], Json(7));
}

}  // namespace
}  // namespace quorvel::parser
