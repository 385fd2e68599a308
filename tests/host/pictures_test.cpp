/*
 * Follows a picture from a given name and bytes to a file beside the document and a link to it,
 * then from a reference back to bytes. save_picture cleans the name, stores the file in the
 * document's .assets folder and returns an escaped link. Two readers go the other way,
 * read_picture_file and read_picture, with different size limits, accepted types and messages.
 * Failures are compared by their exact text through failure_of, so changing a message breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "files/identity.h"
#include "files/pictures.h"
#include "files_support.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using testing_files::failure_of;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// The PNG signature followed by filler: enough for checks on the leading bytes, though it would
// not decode as an image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Only the part after the last slash or backslash is used, and its extension is lower-cased.
// Device names such as CON and lpt9 gain "-picture", while com10 is not one of them. Forbidden and
// control characters become '-', including the two-byte U+0085. Trailing dots and spaces go, and a
// name with nothing left becomes picture.png.
TEST(PictureNames, CleanedNumberedAndLinked) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"C:\\Users\\me\\Desktop\\shot 1.PNG", "shot 1.png"},
      {"/home/me/shot.JPG", "shot.jpg"},
      {"CON.jpg", "CON-picture.jpg"},
      {"lpt9.gif", "lpt9-picture.gif"},
      {"com10.gif", "com10.gif"},
      {".png", ".png.png"},
      {"image", "image.png"},
      {"  spaced name .png . . ", "spaced name .png"},
      {"a<b>c:d\"e|f?g*.png", "a-b-c-d-e-f-g-.png"},
      {"tab\there\x7f.png", "tab-here-.png"},
      {"\xC2\x85next.png", "-next.png"},
      {"...", "picture.png"},
      {"", "picture.png"},
      {"   .jpeg", ".jpeg.png"},
      {"été.WebP", "été.webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_file_name(c.given), c.stored) << c.given;
  // The stem is cut at 80 characters, not bytes.
  std::string long_stem;
  // Each é is two bytes, so the 80 characters kept are 160 bytes, and ".png" makes 164.
  for (int i = 0; i < 100; ++i) long_stem += "é";
  const std::string stored = picture_file_name(long_stem + ".png");
  EXPECT_EQ(stored.size(), 80 * 2 + 4);
  // The backslash becomes a plain '/', which is not escaped, because it separates the folder from
  // the file. A literal '%' must become %25, or a reader would decode it as an escape.
  EXPECT_EQ(escape_link("trip.assets\\a b#(1)[2]<3>?%.png"), "trip.assets/a%20b%23%281%29%5B2%5D%3C3%3E%3F%25.png");
  // The last extension is replaced by .assets. With no extension it is appended, and the leading
  // dot of .profile does not start one.
  EXPECT_EQ(pictures_folder("/notes/trip.md"), fs::path("/notes/trip.assets"));
  EXPECT_EQ(pictures_folder("/notes/README"), fs::path("/notes/README.assets"));
  EXPECT_EQ(pictures_folder("/notes/.profile"), fs::path("/notes/.profile.assets"));
}

TEST(SavePicture, StoresBesideTheDocumentAndNumbersClashes) {
  TempDir dir;
  const fs::path doc = dir.path() / "trip.md";
  // The folder does not exist yet, so the save makes it. The link is relative and escaped, while
  // the path is the real one with its space.
  auto first = save_picture(doc, "C:\\Users\\me\\Desktop\\shot 1.PNG", kPng);
  EXPECT_EQ(first.link, "trip.assets/shot%201.png");
  EXPECT_EQ(first.path, (dir.path() / "trip.assets" / "shot 1.png").string());
  EXPECT_EQ(read_file(first.path), kPng);
  EXPECT_EQ(save_picture(doc, "image.png", "a").link, "trip.assets/image.png");
  // Clash numbers start at 2 and go before the extension. The first file keeps its bytes, as
  // checked below.
  EXPECT_EQ(save_picture(doc, "image.png", "b").link, "trip.assets/image-2.png");
  EXPECT_EQ(save_picture(doc, "image.png", "c").link, "trip.assets/image-3.png");
  EXPECT_EQ(read_file(dir.path() / "trip.assets" / "image.png"), "a");
}

// Linux allows 255 bytes in a name: 70 emoji are 280. The cut falls between
// characters and leaves room for the clash number.
TEST(SavePicture, LongNamesAreCutToFitTheSystemsLimitInBytes) {
  TempDir dir;
  const fs::path doc = dir.path() / "trip.md";
  std::string emoji;
  // One character in four bytes, so a cut at an arbitrary byte would leave broken UTF-8.
  for (int i = 0; i < 70; ++i) emoji += "\xF0\x9F\x98\x80";
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";
  struct Case {
    // For the first case 61 emoji are 244 bytes, and a 62nd would make 248, past the 245 allowed
    // for the stem. In the second, "ab" takes two bytes, so 60 emoji give 242 and one more would
    // give 246.
    std::string name;
    std::string stored_start;  // the stored name begins so
  } cases[] = {
      {emoji + ".png", emoji.substr(0, 61 * 4) + ".png"},
      {"ab" + emoji + ".png",
       "ab" + emoji.substr(0, 60 * 4) + ".png"},                     // 245 bytes for the stem: the 61st is cut whole
      {accents + ".png", accents + ".png"},                          // 140 bytes: left whole
      {"x." + std::string(300, 'e'), "x." + std::string(244, 'e')},  // an extension too long for any name
  };
  for (const auto& c : cases) {
    const std::string name = picture_file_name(c.name);
    EXPECT_EQ(name, c.stored_start) << c.name;
    EXPECT_TRUE(is_valid_utf8(name)) << c.name;
    // The second copy has to take a clash number, which tests the longest names with the extra
    // bytes added.
    for (int copy = 1; copy <= 2; ++copy) {
      const SavedPicture saved = save_picture(doc, c.name, kPng);
      const std::string file = fs::path(saved.path).filename().string();
      EXPECT_LE(file.size(), 255u) << c.name;
      EXPECT_EQ(read_file(saved.path), kPng) << c.name;
      // Only the stem is compared, since a clash number comes between it and the extension.
      EXPECT_EQ(file.starts_with(name.substr(0, name.rfind('.'))), true) << file;
    }
  }
  // The longest clash number still fits.
  const std::string widest = picture_file_name(emoji + ".png");
  // 244 + 4 bytes of name and 6 of number make 254, within the 255 allowed.
  EXPECT_LE(widest.size() + std::string("-10000").size(), 255u);
}

TEST(SavePicture, ConcurrentSavesOfOneNameNeverOverwrite) {
  TempDir dir;
  const fs::path doc = dir.path() / "race.md";
  constexpr int kThreads = 16;
  // Sized before the threads start, so each thread writes only its own element and no lock is
  // needed.
  std::vector<std::string> links(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(
        [&, i] { links[i] = save_picture(doc, "same.png", std::string(1000, static_cast<char>('a' + i))).link; });
  // The links may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  // A set drops duplicates, so a full count means no two saves were given the same link.
  EXPECT_EQ(std::set<std::string>(links.begin(), links.end()).size(), static_cast<std::size_t>(kThreads));
  const auto names = names_in(dir.path() / "race.assets");
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads));
  for (int i = 0; i < kThreads; ++i) {
    // Takes the file name after the folder in the link. It can be used without decoding, because
    // names made from same.png hold nothing that is escaped.
    const std::string file = links[i].substr(links[i].find('/') + 1);
    // Each thread saved its own letter, 'a' to 'p', so this catches overwritten or mixed files and
    // also a link that leads to another thread's picture.
    EXPECT_EQ(read_file(dir.path() / "race.assets" / file), std::string(1000, static_cast<char>('a' + i)));
  }
}

TEST(SavePicture, Refusals) {
  TempDir dir;
  const fs::path doc = dir.path() / "big.md";
  // One byte over the limit. The size has to be checked before the folder is made, or a refused
  // picture would leave an empty folder behind.
  EXPECT_EQ(failure_of([&] { save_picture(doc, "x.png", std::string(kPictureStoreLimit + 1, 'x')); }),
            "Pictures up to 40 MB can be added.");
  EXPECT_FALSE(fs::exists(dir.path() / "big.assets")) << "nothing is made for a refused picture";
  // A regular file with the folder's name makes creating the folder fail.
  write_file(dir.path() / "blocked.assets", "a file where the folder would go");
  EXPECT_EQ(failure_of([&] { save_picture(dir.path() / "blocked.md", "x.png", kPng); }),
            "Mirn could not make a folder for pictures beside this document.");
}

TEST(LocalImage, ResolvesReferencesBesideTheDocumentOnly) {
  const fs::path folder = "/notes";
  // Angle brackets, outer spaces, the query and the fragment are stripped, escapes are decoded and
  // ".." is folded, so ../pics/x.ico from /notes gives /pics/x.ico. File URLs work in either case;
  // other schemes and //server forms are refused, as are extensions that are not pictures.
  struct Case {
    const char* reference;
    const char* path;  // empty: refused
  } cases[] = {
      {"<trip.assets/a b.png>", "/notes/trip.assets/a b.png"},
      {"trip.assets/a%20b.png?v=2", "/notes/trip.assets/a b.png"},
      {"  ./x.PNG#frag ", "/notes/x.PNG"},
      {"../pics/x.ico", "/pics/x.ico"},
      {"/abs/y.svg", "/abs/y.svg"},
      {"file:///abs/z%20z.jpeg", "/abs/z z.jpeg"},
      {"FILE:///abs/z.gif", "/abs/z.gif"},
      {"https://example.org/x.png", ""},
      {"a://b.png", ""},
      {"//server/share/x.png", ""},
      {"data:image/png;base64,AAAA.png", ""},
      {"mailto:me@example.org.png", ""},
      {"notes.txt", ""},
      {"x.pdf", ""},
      {"?only=query", ""},
      {"", ""},
      // Control characters, decoded or not, would cut the path after its extension.
      {"file:///etc/passwd%00.png", ""},
      {"../../etc/passwd%00.png", ""},
      {"a%0Ab.png", ""},
      {"a%09b.png", ""},
      // No drives here: a colon is part of a name.
      {"a:b.png", "/notes/a:b.png"},
      {"C:/pics/x.png", "/notes/C:/pics/x.png"},
  };
  for (const auto& c : cases) {
    const auto p = resolve_local_picture(folder, c.reference);
    // No result is turned into an empty string, which matches the mark for a refusal in the table.
    EXPECT_EQ(p ? p->string() : "", c.path) << c.reference;
  }
}

TEST(LocalImage, ReadsWithItsOwnLimitsAndTexts) {
  TempDir dir;
  write_file(dir.path() / "a.png", kPng);
  EXPECT_EQ(read_picture_file(dir.path() / "a.png"), kPng);
  EXPECT_EQ(failure_of([&] { read_picture_file(dir.path() / "gone.png"); }), "Picture not found.");
  // The entry exists but is no regular file, so the message differs from the one for a missing
  // picture.
  fs::create_directory(dir.path() / "folder.png");
  EXPECT_EQ(failure_of([&] { read_picture_file(dir.path() / "folder.png"); }), "Picture not shown.");
  // Nobody writes to this pipe, so a plain blocking open would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(failure_of([&] { read_picture_file(dir.path() / "pipe.png"); }), "Picture not shown.");
  // Served by what the bytes are, as the reading view does; icons too.
  write_file(dir.path() / "words.png", "just words");
  EXPECT_EQ(failure_of([&] { read_picture_file(dir.path() / "words.png"); }), "Picture not shown.");
  // The length is given because the bytes begin with nuls. read_picture refuses an icon with the
  // same header further down.
  write_file(dir.path() / "x.ico", std::string("\0\0\1\0icon", 8));
  EXPECT_EQ(read_picture_file(dir.path() / "x.ico"), std::string("\0\0\1\0icon", 8));
  write_file(dir.path() / "s.svg", "<svg/>");
  EXPECT_EQ(read_picture_file(dir.path() / "s.svg"), "<svg/>");
  // 30,000,000 bytes: within the live preview's 40 MiB.
  write_file(dir.path() / "big.png", kPng + std::string(30'000'000 - kPng.size(), 'x'));
  EXPECT_EQ(read_picture_file(dir.path() / "big.png").size(), 30'000'000u);
  // The same file that was just read in full is refused here, because read_picture has a smaller
  // limit.
  EXPECT_EQ(failure_of([&] { read_picture(dir.path(), "big.png"); }), "This picture is too large to show.");
}

TEST(ReadPicture, ChecksPlaceExtensionAndContent) {
  TempDir dir;
  const fs::path d = dir.path();
  write_file(d / "a.png", kPng);
  // A colon is an ordinary character in a Linux file name, so this must open as a file beside the
  // document.
  write_file(d / "c:a.png", kPng);
  write_file(d / "text.png", "just words");
  write_file(d / "x.ico", std::string("\0\0\1\0", 4));
  write_file(d / "p.jpg", "\xFF\xD8\xFF\xE0 jpeg");
  write_file(d / "g.gif", "GIF89a...");
  write_file(d / "b.bmp", "BM....");
  write_file(d / "w.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
  // Has both the RIFF and WEBP marks but ends right after them, at 12 bytes, and is refused; the
  // 16-byte file above passes.
  write_file(d / "short.webp", "RIFF1234WEBP");
  // The literal is split after \x20 because a hex escape takes every hex digit that follows, and
  // the 'f' of "ftyp" is one.
  write_file(d / "v.avif", std::string("\0\0\0\x20", 4) + "ftypavif....");
  // Leading white space and an upper-case tag are accepted, and so is an XML declaration before
  // the tag. A byte order mark in front is not.
  write_file(d / "s.svg", "  \n<SVG xmlns='http://www.w3.org/2000/svg'/>");
  write_file(d / "bom.svg", "\xEF\xBB\xBF<svg/>");
  write_file(d / "decl.svg", "<?xml version='1.0'?>\n<svg/>");
  // The tag comes after 600 spaces, too far in to be found, so the file is refused although it
  // holds an svg element.
  write_file(d / "late.svg", "<?xml version='1.0'?>" + std::string(600, ' ') + "<svg/>");
  struct Case {
    // Empty for a document with no folder yet: absolute paths still work, while relative ones get
    // the message asking to save first.
    std::optional<fs::path> folder;
    std::string reference;
    const char* failure;  // empty: read
  } cases[] = {
      {d, "a.png", ""},
      {d, "file://" + (d / "a.png").string(), ""},
      {std::nullopt, (d / "a.png").string(), ""},
      {d, "p.jpg", ""},
      {d, "g.gif", ""},
      {d, "b.bmp", ""},
      {d, "w.webp", ""},
      {d, "v.avif", ""},
      {d, "s.svg", ""},
      {d, "decl.svg", ""},
      {d, "short.webp", "That is not a picture."},
      {d, "text.png", "That is not a picture."},
      {d, "bom.svg", "That is not a picture."},
      {d, "late.svg", "That is not a picture."},
      {d, "x.ico", "That is not a picture."},
      {d, "notes.md", "That is not a picture."},
      {d, "https://example.org/a.png", "Only pictures on this computer are shown."},
      {d, "//server/a.png", "Only pictures on this computer are shown."},
      {d, "\\\\server\\a.png", "Only pictures on this computer are shown."},
      {std::nullopt, "a.png", "Save the document to show pictures next to it."},
      {d, "missing.png", "This picture could not be found."},
      {d, "c:a.png", ""},  // beside the document, not on a drive
      {d, "c:/a.png", "This picture could not be found."},
      // The NUL would cut the path to a.png, a real picture, behind the .svg check.
      {d, std::string("a.png\0.svg", 10), "That is not a picture."},
      {std::nullopt, (d / "a.png").string() + std::string("\0.svg", 5), "That is not a picture."},
  };
  for (const auto& c : cases) {
    // An empty failure text means the read must succeed. Only the absence of an exception is
    // checked there, not the bytes returned.
    if (*c.failure == 0)
      EXPECT_NO_THROW(read_picture(c.folder, c.reference)) << c.reference;
    else
      EXPECT_EQ(failure_of([&] { read_picture(c.folder, c.reference); }), c.failure) << c.reference;
  }
}

}  // namespace
}  // namespace mirn
