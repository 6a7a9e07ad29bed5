#include "support/suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "support/utf8.h"

namespace quorvel::support {
namespace {

TEST(Suggestions, ClosestMatch) {
  const NameSet candidates{"=", "Bb", "Ab", "Abc"};
  // Among equally close names one that begins with a letter wins, then byte order.
  EXPECT_EQ(closest_match("B", candidates), "Bb");
  EXPECT_EQ(closest_match("A", {"=", "B"}), "B");
  EXPECT_EQ(closest_match("Abd", candidates), "Ab");
  EXPECT_EQ(closest_match("Abc", candidates), "Ab");
  EXPECT_EQ(closest_match("Xyz", candidates), std::nullopt);
  EXPECT_EQ(closest_match("", {"A"}), "A");
  EXPECT_EQ(closest_match("=", {"+", "=="}), "+");
  // An edit in the first half and one in the second are found alike, and tie as any others do:
  // the names are searched from the front and from the back.
  EXPECT_EQ(closest_match("Xbcdefghij", {"Abcdefghij", "Xbcdefghiz"}), "Abcdefghij");
  EXPECT_EQ(closest_match("Xbcdefghij", {"Ybcdefghij", "Xbcdefghiz"}), "Xbcdefghiz");
  EXPECT_EQ(closest_match("Xbcdefghij", {"Xbcdefghzz", "Zzcdefghij"}), "Xbcdefghzz");
  EXPECT_EQ(closest_match("Xbcdefghij", {"Xbcdefghzz", "Zbcdefghij"}), "Zbcdefghij");
  // Characters, not bytes, are counted: two bytes of "é" are one edit.
  EXPECT_EQ(closest_match("A\u00e9", {"Ab"}), "Ab");
  // However long the name, no name more than the bound of edits away is suggested: a third of
  // these 330 characters would allow 110.
  const std::string long_name = "A" + std::string(329, 'a');
  const std::size_t most = Suggestions::kMaxDistance;
  const std::string within = "A" + std::string(329 - most, 'a');
  EXPECT_EQ(closest_match(long_name, {within}), within);
  EXPECT_EQ(closest_match(long_name, {"A" + std::string(328 - most, 'a')}), std::nullopt);
}

// The suggestion by comparing `name` with every candidate, as the search over the tree of names
// must choose it.
std::optional<std::string> closest_by_comparing_all(std::string_view name,
                                                    const NameSet& candidates) {
  auto characters = [](std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
      utf8::Decoded decoded = utf8::decode(text, at);
      points.push_back(decoded.code_point);
      at += decoded.length;
    }
    return points;
  };
  auto distance = [](const std::vector<char32_t>& left, const std::vector<char32_t>& right) {
    std::vector<std::vector<std::size_t>> table(left.size() + 1,
                                                std::vector<std::size_t>(right.size() + 1));
    for (std::size_t i = 0; i <= left.size(); ++i) table[i][0] = i;
    for (std::size_t j = 0; j <= right.size(); ++j) table[0][j] = j;
    for (std::size_t i = 1; i <= left.size(); ++i) {
      for (std::size_t j = 1; j <= right.size(); ++j) {
        table[i][j] = std::min({table[i - 1][j] + 1, table[i][j - 1] + 1,
                                table[i - 1][j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1)});
      }
    }
    return table[left.size()][right.size()];
  };
  const std::vector<char32_t> own = characters(name);
  const std::size_t limit =
      std::min(std::max<std::size_t>(own.size() / 3, 1), Suggestions::kMaxDistance);
  std::optional<std::tuple<std::size_t, bool, std::string>> best;
  for (const std::string& candidate : candidates) {
    const std::size_t d = distance(own, characters(candidate));
    const char first = candidate.empty() ? '\0' : candidate.front();
    const bool operator_first = !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    std::tuple<std::size_t, bool, std::string> key{d, operator_first, candidate};
    if (d >= 1 && d <= limit && (!best || key < *best)) best = key;
  }
  if (!best) return std::nullopt;
  return std::get<2>(*best);
}

TEST(Suggestions, AreTheClosestOfAllCandidates) {
  // Names from a few characters (an operator, a two-byte letter, a shared prefix) and of many
  // lengths, so that branches of the tree are left at every depth.
  const std::vector<std::string> few{"A", "B", "a", "b", "=", "\u00e9", "Ab", "ab"};
  // A byte that is no UTF-8 reads as the replacement character, which breaks byte order; a
  // sequence cut short ends with its name.
  std::vector<std::string> broken = few;
  broken.insert(broken.end(), {"\xff", "\xef\xbf\xbd", "\xff\xfe", "\xe4", "\xb8\xad"});
  // Past 255 characters in the names each is kept whole, not as a one-byte rank: each round
  // then has a name of all of these.
  std::vector<std::string> many = broken;
  for (char32_t c = 0x4e00; c < 0x4e00 + 300; ++c) {
    std::string piece;
    utf8::append(piece, c);
    many.push_back(piece);
  }
  for (const auto& [pieces, seed] :
       {std::pair(few, 20), std::pair(broken, 22), std::pair(many, 23)}) {
    std::mt19937 random(seed);
    auto random_name = [&] {
      std::string name;
      const std::size_t length = random() % 12;
      for (std::size_t i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
      return name;
    };
    for (int round = 0; round < 40; ++round) {
      NameSet candidates;
      const std::size_t count = random() % 60;
      for (std::size_t i = 0; i < count; ++i) candidates.insert(random_name());
      if (pieces.size() > 255) {
        std::string all;
        for (const std::string& piece : pieces) all += piece;
        candidates.insert(all);
      }
      Suggestions suggestions(candidates);
      for (int query = 0; query < 40; ++query) {
        const std::string name =
            query % 4 == 0 && !candidates.empty()
                ? *std::next(candidates.begin(), random() % candidates.size()) + random_name()
                : random_name();
        EXPECT_EQ(suggestions.closest(name), closest_by_comparing_all(name, candidates))
            << "name '" << name << "', " << candidates.size() << " candidates";
      }
    }
  }
}

TEST(Suggestions, ForLongNamesAreTheClosestOfAllCandidates) {
  // Names of hundreds of characters, their candidates some tens of edits either side of the
  // bound away, so that the band of distances the search keeps is crossed at every depth.
  const std::vector<std::string> pieces{"A", "b", "\u00e9"};
  std::mt19937 random(21);
  for (int round = 0; round < 12; ++round) {
    std::string name = "A";
    const std::size_t length = 250 + random() % 150;
    for (std::size_t i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
    NameSet candidates;
    for (int k = 0; k < 6; ++k) {
      std::string candidate = name;
      const std::size_t edits = 60 + random() % 80;
      for (std::size_t e = 0; e < edits; ++e) {
        const std::size_t at = 1 + random() % (candidate.size() - 1);
        if (random() % 2 == 0) {
          candidate.insert(at, 1, 'z');
        } else if ((candidate[at] & 0xC0) != 0x80 && (candidate[at] & 0x80) == 0) {
          candidate[at] = 'y';
        }
      }
      candidates.insert(candidate);
    }
    EXPECT_EQ(Suggestions(candidates).closest(name), closest_by_comparing_all(name, candidates))
        << "round " << round;
  }
}

}  // namespace
}  // namespace quorvel::support
