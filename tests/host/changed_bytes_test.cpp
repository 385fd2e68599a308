/*
 * Checks how new content is rebuilt from bytes already held and a list of edits. Each edit gives
 * an offset into the held bytes, a count to remove and a count to take from one shared run of
 * inserted bytes. apply_changed_bytes returns the result only if lengths, order and the SHA-256 of
 * the named pieces all agree, and nothing otherwise. parse_changed_bytes reads such a change from
 * a body. The tests compare random edits with a plain rebuild, spoil a good change in one way at a
 * time, and feed in malformed bodies.
 */
#include "files/changed_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

namespace mirn {
namespace {

std::string hex(const Sha256& d) {
  std::string out;
  // Two digits and the closing NUL. The padding in %02x keeps leading zeros, so 32 bytes always
  // give 64 characters.
  char two[3];
  for (auto b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Names `result` in pieces of the given sizes (the last takes the rest).
std::vector<PieceName> names_of(std::string_view result, std::vector<std::uint64_t> sizes) {
  std::vector<PieceName> out;
  std::uint64_t at = 0;
  for (auto size : sizes) {
    out.push_back({size, sha256(result.substr(at, size))});
    at += size;
  }
  // Names what the sizes leave over: 26 bytes cut as {10, 10} give a third piece of 6. Sizes that
  // reach the end exactly add nothing, and an empty result has no pieces.
  if (at < result.size()) out.push_back({result.size() - at, sha256(result.substr(at))});
  return out;
}

// The other tests name their pieces with this same sha256, so only fixed digests like these can
// show that the function itself is wrong.
TEST(ChangedBytes, TheDigestIsSha256) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Random held bytes and random edits, against the result built the plain way.
TEST(ChangedBytes, EditsGiveTheBytesBuiltWhole) {
  // A fixed seed lets a failing round be repeated with the same standard library; the numbers
  // uniform_int_distribution yields may differ in another.
  std::mt19937 rng(20270103);
  // Gives 0 to n - 1, and 0 for n = 0, where n - 1 would wrap around to the largest number.
  auto below = [&](std::uint64_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    std::string held(below(2000), '\0');
    for (char& c : held) c = static_cast<char>(below(256));
    ChangedBytes changes;
    changes.base = held.size();
    std::string inserted, expected;
    std::uint64_t at = 0, end = 0;  // where the next edit may start; where the last one ended
    // The random gap at the end of the loop can carry at past the held bytes. This test has to
    // come first, as held.size() - at would then wrap.
    while (at <= held.size() && below(5) != 0) {
      // The + 1 lets an edit start right at the end of the held bytes, where it can only append.
      const std::uint64_t from = at + below(held.size() - at + 1);
      const std::uint64_t removed = below(std::min<std::uint64_t>(held.size() - from, 300) + 1);
      std::string add(below(round % 7 == 0 ? 400 : 20), '\0');
      for (char& c : add) c = static_cast<char>(below(256));
      expected += held.substr(end, from - end) + add;
      changes.edits.push_back({from, removed, add.size()});
      inserted += add;
      at = end = from + removed;
      // Edits may meet: the next may start where this one ended.
      if (below(3) == 0) at += below(10);
    }
    // Copies from end, not from at: the gap only delays the next edit, and the held bytes in it
    // still belong to the result.
    expected += held.substr(end);
    changes.inserted = inserted;
    changes.size = expected.size();
    std::vector<std::uint64_t> sizes;
    // Cuts the result into pieces of 1 to 64 bytes that add up to its length, so names_of adds no
    // remainder.
    for (std::uint64_t left = expected.size(); left > 0;) {
      const std::uint64_t size = std::min<std::uint64_t>(left, 1 + below(64));
      sizes.push_back(size);
      left -= size;
    }
    changes.pieces = names_of(expected, sizes);
    const auto result = apply_changed_bytes(held, changes);
    ASSERT_TRUE(result) << "round " << round;
    EXPECT_EQ(*result, expected) << "round " << round;
  }
}

TEST(ChangedBytes, RefusesWhatDoesNotFitOrIsNotTheNamedResult) {
  const std::string held = "The garden is green.\n";
  const std::string result = "The garden is very green.\n";
  const auto good = [&] {
    ChangedBytes c;
    c.base = held.size();
    c.size = result.size();
    // Offset 14 lies just before "green": 21 held bytes and 5 inserted ones make the 26 of the
    // result.
    c.edits = {{14, 0, 5}};
    c.inserted = "very ";
    c.pieces = names_of(result, {10, 10});
    return c;
  };
  ASSERT_EQ(apply_changed_bytes(held, good()).value_or("?"), result);

  const std::vector<std::pair<const char*, std::function<void(ChangedBytes&)>>> cases = {
      {"held bytes of another length", [](ChangedBytes& c) { c.base += 1; }},
      {"an edit past the end",
       [&](ChangedBytes& c) {
         c.edits = {{held.size() + 1, 0, 5}};
       }},
      {"an edit removing past the end",
       [&](ChangedBytes& c) {
         c.edits = {{14, held.size(), 5}};
       }},
      {"a removal so long its end wraps around",
       [](ChangedBytes& c) {
         // The removal is 2^64 - 4, so adding 14 wraps to 10, which looks like a valid end within
         // 21 bytes. The length has to be compared with what is left after the offset.
         c.edits = {{14, ~0ull - 3, 5}};
       }},
      {"edits out of order",
       [](ChangedBytes& c) {
         // The counts 3 and 2 still add up to the five bytes sent, so it is not the inserted total
         // that gives this away.
         c.edits = {{14, 0, 3}, {2, 0, 2}};
       }},
      {"edits that overlap",
       [](ChangedBytes& c) {
         // The first edit removes held bytes 4 to 9, and the second starts at 8, inside that
         // range.
         c.edits = {{4, 6, 3}, {8, 0, 2}};
       }},
      {"more inserted than sent",
       [](ChangedBytes& c) {
         c.edits = {{14, 0, 6}};
       }},
      {"less inserted than sent",
       [](ChangedBytes& c) {
         c.edits = {{14, 0, 4}};
       }},
      {"a result of another length", [](ChangedBytes& c) { c.size += 1; }},
      {"pieces that name less than the result", [](ChangedBytes& c) { c.pieces.pop_back(); }},
      {"a piece so long it wraps around", [](ChangedBytes& c) { c.pieces[1].size = ~0ull; }},
      {"a wrong digest", [](ChangedBytes& c) { c.pieces[2].digest[7] ^= 1; }},
      {"the right bytes in the wrong place",
       [](ChangedBytes& c) {
         // The result still has 26 bytes and each count fits; only the digests can tell that the
         // word went in one byte early.
         c.edits = {{13, 0, 5}};
       }},
      {"pieces cut elsewhere than named",
       [&](ChangedBytes& c) {
         c.pieces = names_of(result, {10, 10});
         // 11 + 9 + 6 is still 26, so the total passes, but the first digest was made over 10
         // bytes and not 11.
         c.pieces[0].size = 11;
         c.pieces[1].size = 9;
       }},
  };
  for (const auto& [what, spoil] : cases) {
    // A new copy for each case, so that one spoiled field does not carry over into the next.
    ChangedBytes c = good();
    spoil(c);
    EXPECT_FALSE(apply_changed_bytes(held, c)) << what;
  }
}

TEST(ChangedBytes, ReadsTheBodyTheDescriptionLineThenTheBytes) {
  const std::string digest = hex(sha256("ab\ncd"));
  // The first newline ends the description, and the second is already data: the single byte that
  // the edit [2,0,1] inserts between "ab" and "cd".
  const std::string body = R"({"base":4,"size":5,"edits":[[2,0,1]],"pieces":[[5,")" + digest + "\"]]}\n\n";
  const auto parsed = parse_changed_bytes(body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->base, 4u);
  EXPECT_EQ(parsed->size, 5u);
  ASSERT_EQ(parsed->edits.size(), 1u);
  EXPECT_EQ(parsed->edits[0].at, 2u);
  EXPECT_EQ(parsed->inserted, "\n");
  EXPECT_EQ(apply_changed_bytes("abcd", *parsed).value_or("?"), "ab\ncd");

  // A valid digest in quotes, so the row that uses it can fail only through the extra number in
  // its piece.
  const std::string d = "\"" + digest + "\"";
  for (const std::string bad : {
           std::string(R"({"base":4,"size":5,"edits":[],"pieces":[]})"),  // no line end
           std::string("not json\n"),
           std::string(R"([1,2]\n)"),
           R"({"size":5,"edits":[],"pieces":[]})" + std::string("\n"),
           R"({"base":-4,"size":5,"edits":[],"pieces":[]})" + std::string("\n"),
           R"({"base":4.5,"size":5,"edits":[],"pieces":[]})" + std::string("\n"),
           R"({"base":4,"size":5,"edits":[[2,0]],"pieces":[]})" + std::string("\n"),
           R"({"base":4,"size":5,"edits":{},"pieces":[]})" + std::string("\n"),
           R"({"base":4,"size":5,"edits":[],"pieces":[[5,"abc"]]})" + std::string("\n"),
           R"({"base":4,"size":5,"edits":[],"pieces":[[5,)" + std::string("\"") + std::string(64, 'A') + "\"]]}\n",
           R"({"base":4,"size":5,"edits":[],"pieces":[[5,)" + d + ",1]]}\n",
       }) {
    // Wrong shapes are refused while reading: a missing, negative or fractional base, an edit of
    // two numbers, edits that are not a list, and a digest that is too short or in upper-case hex.
    EXPECT_FALSE(parse_changed_bytes(bad)) << bad;
  }
}

}  // namespace
}  // namespace mirn
