/*
 * Checks that plain_text_pieces gives the end offsets of pieces of valid UTF-8 text within a size
 * limit, and nothing for text it refuses.
 */
#include "bridge/text_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace mirn {
namespace {

TEST(PlainTextPieces, RefusesWhatThePageMustDecodeItself) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Strings holding a NUL need their length spelled out, or they would end at it.
  for (const Case& c : {Case{"UTF-16LE mark", std::string("\xFF\xFE"
                                                          "a\0",
                                                          4)},
                        Case{"UTF-16BE mark", std::string("\xFE\xFF\0a", 4)}, Case{"a NUL", std::string("ab\0cd", 5)},
                        Case{"a stray continuation byte",
                             "ab\x80"
                             "cd"},
                        Case{"an overlong slash", "\xC0\xAF"}, Case{"an encoded surrogate", "\xED\xA0\x80"},
                        Case{"past U+10FFFF", "\xF4\x90\x80\x80"}, Case{"cut mid-character", "a\xE2\x82"}}) {
    EXPECT_FALSE(plain_text_pieces(c.bytes, 4)) << c.what;
  }
}

TEST(PlainTextPieces, CutsOnlyBetweenCharactersAndCoversEveryByte) {
  // A UTF-8 mark stays: the page keeps it as U+FEFF.
  const std::string text =
      "\xEF\xBB\xBF"
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\r\n";
  // Four bytes, the longest UTF-8 character, is the smallest limit under which every character
  // fits.
  for (std::size_t most : {4u, 5u, 6u, 7u, 64u}) {
    auto ends = plain_text_pieces(text, most);
    ASSERT_TRUE(ends) << most;
    std::size_t at = 0;
    for (std::size_t end : *ends) {
      EXPECT_GT(end, at);
      EXPECT_LE(end - at, most);
      if (end < text.size()) {
        // Continuation bytes have the top bits 10. A cut at offset 5, inside the é, would find
        // 0xA9, and 0xA9 & 0xC0 is 0x80.
        EXPECT_NE(static_cast<unsigned char>(text[end]) & 0xC0, 0x80) << most << " " << end;
      }
      at = end;
    }
    EXPECT_EQ(at, text.size()) << most;
  }
  EXPECT_EQ(plain_text_pieces("", 4)->size(), 0u);
  EXPECT_FALSE(plain_text_pieces("abc", 3));
}

}  // namespace
}  // namespace mirn
