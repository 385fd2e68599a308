/*
 * Exercises Uploads, which joins the pieces of a body sent one after another under a window label
 * and a token. Pieces go in through put, where an empty optional means the piece was accepted and
 * a string means it was refused. take then hands the joined bytes over once, so the tests append
 * first and read last. No state is shared between tests, since each builds its own Uploads with a
 * byte limit.
 */
#include "bridge/uploads.h"

#include <gtest/gtest.h>

#include <string>

namespace mirn {
namespace {

std::optional<std::string> put(Uploads& u, std::string_view label, std::string_view token, std::uint64_t offset,
                               std::string_view text) {
  return u.append(label, token, offset, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string text_of(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

TEST(Uploads, PiecesInOrderAreTakenOnceAsOneBody) {
  Uploads u(100);
  EXPECT_FALSE(put(u, "doc-1", "t1", 0, "abc"));
  EXPECT_FALSE(put(u, "doc-1", "t1", 3, "de"));
  EXPECT_FALSE(put(u, "doc-1", "t1", 5, ""));
  EXPECT_EQ(text_of(u.take("doc-1", "t1")), "abcde");
  EXPECT_EQ(text_of(u.take("doc-1", "t1")), "<none>");
}

TEST(Uploads, AnOutOfPlacePieceVoidsTheUpload) {
  struct Case {
    const char* what;
    std::uint64_t offset;
  };
  // Three bytes are held, so only offset 3 would continue them: 5 leaves a gap, while 1 and 2 land
  // inside what is there. A refusal drops the upload, so each case starts with a fresh Uploads.
  for (const Case& c : {Case{"a gap", 5}, Case{"a repeat", 1}, Case{"an overlap", 2}}) {
    Uploads u(100);
    ASSERT_FALSE(put(u, "doc-1", "t", 0, "abc"));
    EXPECT_TRUE(put(u, "doc-1", "t", c.offset, "x")) << c.what;
    EXPECT_EQ(text_of(u.take("doc-1", "t")), "<none>") << c.what;
  }
  Uploads u(100);
  EXPECT_TRUE(put(u, "doc-1", "never-started", 3, "x"));
}

TEST(Uploads, OffsetZeroStartsAgain) {
  Uploads u(100);
  ASSERT_FALSE(put(u, "doc-1", "t", 0, "old text"));
  ASSERT_FALSE(put(u, "doc-1", "t", 0, "new"));
  EXPECT_EQ(text_of(u.take("doc-1", "t")), "new");
}

TEST(Uploads, NothingGrowsBeyondTheLargestBody) {
  Uploads u(6);
  ASSERT_FALSE(put(u, "doc-1", "t", 0, "abcd"));
  // 4 held bytes plus 2 make 6, exactly the limit, and pass. The next byte would make 7, which
  // refuses the piece and also drops the 6 already held.
  EXPECT_FALSE(put(u, "doc-1", "t", 4, "ef"));
  EXPECT_TRUE(put(u, "doc-1", "t", 6, "g"));
  EXPECT_EQ(text_of(u.take("doc-1", "t")), "<none>");
  EXPECT_TRUE(put(u, "doc-1", "big", 0, "1234567"));
}

TEST(Uploads, AWindowTakesOnlyItsOwn) {
  Uploads u(100);
  ASSERT_FALSE(put(u, "doc-1", "t", 0, "one"));
  ASSERT_FALSE(put(u, "doc-2", "t", 0, "two"));
  EXPECT_EQ(text_of(u.take("doc-2", "t")), "two");
  // doc-1 still holds three bytes under the same token, so offset 3 would fit there. The refusal
  // shows that the label is part of the lookup.
  EXPECT_TRUE(put(u, "doc-2", "t", 3, "x")) << "a piece for another window's upload";
  u.forget_window("doc-1");
  EXPECT_EQ(text_of(u.take("doc-1", "t")), "<none>");
}

TEST(Uploads, TheOldestOpenUploadMakesRoom) {
  // The second argument allows two open uploads for one window. The third for doc-1 pushes out its
  // oldest, while the one in doc-2 does not count towards it.
  Uploads u(100, 2);
  ASSERT_FALSE(put(u, "doc-1", "a", 0, "1"));
  ASSERT_FALSE(put(u, "doc-2", "z", 0, "other window"));
  ASSERT_FALSE(put(u, "doc-1", "b", 0, "2"));
  ASSERT_FALSE(put(u, "doc-1", "c", 0, "3"));
  EXPECT_EQ(text_of(u.take("doc-1", "a")), "<none>");
  EXPECT_EQ(text_of(u.take("doc-1", "b")), "2");
  EXPECT_EQ(text_of(u.take("doc-1", "c")), "3");
  EXPECT_EQ(text_of(u.take("doc-2", "z")), "other window");
}

TEST(Uploads, TokensAreShortPlainNames) {
  EXPECT_TRUE(Uploads::valid_token("u-1f3a"));
  // The explicit length 3 keeps the NUL inside the last string, which would otherwise end after
  // its first letter.
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a/b"), std::string("a b"),
                          std::string("\xc3\xa9"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(Uploads::valid_token(bad)) << bad;
    Uploads u(100);
    EXPECT_TRUE(put(u, "doc-1", bad, 0, "x"));
  }
}

}  // namespace
}  // namespace mirn
