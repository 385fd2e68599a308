/*
 * Checks how a window's place is written as JSON, read back, stored in window.json, updated from
 * window samples and used to place the next window. Text goes through geometry_json and
 * parse_geometry, files through save_geometry and load_geometry. Most results are compared as
 * geometry_json text, so one string covers all five fields. The tests that touch the disk first
 * point XDG_DATA_HOME at a temporary folder; the placement tests work on values alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "files_support.h"
#include "shell/geometry.h"

namespace mirn {
namespace {

using testing_files::TempDir;

TEST(GeometryFile, WritesCompactFloatsInKeyOrder) {
  // Width and height keep a ".0" even when whole, while x and y are bare integers, so 860 becomes
  // 860.0 and -20 stays -20. The second record shows that fractions are neither padded nor
  // rounded.
  EXPECT_EQ(geometry_json({10, -20, 860, 800, false}),
            R"({"x":10,"y":-20,"width":860.0,"height":800.0,"maximized":false})");
  EXPECT_EQ(geometry_json({0, 0, 1234.5, 777.25, true}),
            R"({"x":0,"y":0,"width":1234.5,"height":777.25,"maximized":true})");
}

TEST(GeometryFile, AcceptsOnlyRecordsInRange) {
  // The lower bounds are inclusive (400 by 300 passes, 399 or 299.9 fails) and the upper one is
  // exclusive (19999.5 passes, 20000 fails). The other refused records have a quoted number, a
  // fractional x, a missing flag, an x beyond 32 bits, or no complete object at all.
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {R"({"x":1,"y":2,"width":400.0,"height":300.0,"maximized":false})", true},
      {R"({"x":1,"y":2,"width":399.0,"height":300.0,"maximized":false})", false},
      {R"({"x":1,"y":2,"width":400.0,"height":299.9,"maximized":false})", false},
      {R"({"x":1,"y":2,"width":20000.0,"height":800.0,"maximized":false})", false},
      {R"({"x":1,"y":2,"width":19999.5,"height":19999.5,"maximized":true})", true},
      {R"({"x":1,"y":2,"width":"860","height":800.0,"maximized":false})", false},
      {R"({"x":1.5,"y":2,"width":860.0,"height":800.0,"maximized":false})", false},
      {R"({"x":1,"y":2,"width":860.0,"height":800.0})", false},
      {R"({"x":99999999999,"y":2,"width":860.0,"height":800.0,"maximized":false})", false},
      {"[1,2,3]", false},
      {"", false},
      {"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_geometry(c.text).has_value(), c.accepted) << c.text;
  auto g = parse_geometry(R"({"x":-5,"y":7,"width":900.5,"height":700.0,"maximized":true})");
  ASSERT_TRUE(g);
  // A negative x and a fractional width must survive parsing and writing unchanged. The assertion
  // before it guards the dereference.
  EXPECT_EQ(geometry_json(*g), R"({"x":-5,"y":7,"width":900.5,"height":700.0,"maximized":true})");
}

TEST(GeometryFile, RoundTripsThroughTheDataFolderAndIgnoresBadFiles) {
  TempDir dir;
  testing_files::EnvScope env;
  env.set("XDG_DATA_HOME", dir.path().string());
  // The path lies under the folder XDG_DATA_HOME names, so the argument and the environment agree.
  const auto file = dir.path() / "com.vaun.mirn.windows" / "window.json";
  // A missing file means no geometry, not an error. The save that follows must therefore also make
  // the folder.
  EXPECT_FALSE(load_geometry(file));
  save_geometry(file, Geometry{30, 40, 1000, 700, false});
  auto back = load_geometry(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(geometry_json(*back), R"({"x":30,"y":40,"width":1000.0,"height":700.0,"maximized":false})");
  save_geometry(file, std::nullopt);  // nothing known: the file stays
  EXPECT_TRUE(load_geometry(file));
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it
  // before the load below reads the file.
  std::ofstream(file) << "not json";
  EXPECT_FALSE(load_geometry(file));
}

// Start-up reads window.json before any window opens: a FIFO there must not
// hold it, and a file far larger than any record is not one.
TEST(GeometryFile, AFifoOrAHugeFileIsIgnoredAndReplacedLater) {
  TempDir dir;
  testing_files::EnvScope env;
  env.set("XDG_DATA_HOME", dir.path().string());
  const auto file = dir.path() / "com.vaun.mirn.windows" / "window.json";
  // mkfifo does not make parent folders, so the folder has to exist first.
  std::filesystem::create_directories(file.parent_path());
  testing_files::make_fifo(file);
  // Opening a FIFO to read normally blocks until a writer comes, and none does here, so the load
  // runs in a child rather than stalling the whole test.
  EXPECT_EQ(testing_files::in_child_within(10, [&] { return load_geometry(file) ? "loaded" : "ignored"; }), "ignored");
  // The save has to put a regular file in place of the FIFO: writing into it would wait for a
  // reader, and the load below could find no record.
  save_geometry(file, Geometry{30, 40, 1000, 700, false});
  EXPECT_TRUE(load_geometry(file));

  // A valid record padded past 1 MiB.
  const std::string record = R"({"x":1,"y":2,"width":900.0,"height":700.0,"maximized":false})";
  // Trailing spaces are legal JSON whitespace, so size alone separates the two files: exactly
  // 1,048,576 bytes loads, one byte more does not.
  testing_files::write_file(file, record + std::string((1 << 20) - record.size(), ' '));
  EXPECT_TRUE(load_geometry(file));
  testing_files::write_file(file, record + std::string((1 << 20) - record.size() + 1, ' '));
  EXPECT_FALSE(load_geometry(file));
}

TEST(NoteMoveOrResize, FollowsTheLastPlainPlacement) {
  // The sample is in physical pixels and its last value is the scale: 300/2 = 150, 150/2 = 75,
  // 1720/2 = 860 and 1600/2 = 800.
  WindowSample plain{false, false, 300.0, 150.0, 1720.0, 1600.0, 2.0};
  auto g = note_move_or_resize(std::nullopt, plain);
  ASSERT_TRUE(g);
  EXPECT_EQ(geometry_json(*g), R"({"x":150,"y":75,"width":860.0,"height":800.0,"maximized":false})");

  // Minimised: the remembered place stays.
  WindowSample minimized{true, false, -32000.0, -32000.0, 160.0, 28.0, 1.0};
  // The sample's own position and size must not leak into the record, which would otherwise reopen
  // the window off screen.
  EXPECT_EQ(geometry_json(*note_move_or_resize(g, minimized)), geometry_json(*g));

  // Maximised: the flag, with the size from before.
  WindowSample maximized{false, true, 0.0, 0.0, 2560.0, 1440.0, 1.0};
  EXPECT_EQ(geometry_json(*note_move_or_resize(g, maximized)),
            R"({"x":150,"y":75,"width":860.0,"height":800.0,"maximized":true})");
  // With no plain placement seen before, there is no size to go back to, so even the maximised
  // flag is not remembered.
  EXPECT_FALSE(note_move_or_resize(std::nullopt, maximized));

  // A failed query changes nothing; positions are clamped to 32 bits.
  WindowSample unknown{false, false, std::nullopt, 10.0, 100.0, 100.0, 1.0};
  // Only x is missing, yet the whole sample is dropped; y and the size are not merged on their
  // own.
  EXPECT_EQ(geometry_json(*note_move_or_resize(g, unknown)), geometry_json(*g));
  // Converting a double outside int's range is undefined in C++, so the clamp has to come before
  // the conversion. The size is still taken.
  WindowSample far{false, false, 1e12, -1e12, 900.0, 700.0, 1.0};
  EXPECT_EQ(geometry_json(*note_move_or_resize(g, far)),
            R"({"x":2147483647,"y":-2147483648,"width":900.0,"height":700.0,"maximized":false})");
  // On a monitor of another scale, the position is divided by that monitor's factor.
  WindowSample scaled{false, false, 3000.0, 450.0, 1500.0, 1200.0, 1.5};
  // 3000/1.5 = 2000, 450/1.5 = 300, 1500/1.5 = 1000 and 1200/1.5 = 800.
  EXPECT_EQ(geometry_json(*note_move_or_resize(g, scaled)),
            R"({"x":2000,"y":300,"width":1000.0,"height":800.0,"maximized":false})");
}

TEST(PlaceNewWindow, CascadesWithinVisibleMonitorsElseCentres) {
  // Monitors are in physical pixels with their scale last, while Geometry is already divided. A
  // monitor {3840, 0, 3840, 2160, 2} thus covers x from 1920 to 3840 and y from 0 to 1080, which
  // is why x = 2000 lands on it.
  const std::vector<Monitor> one{{0, 0, 1920, 1080, 1}};
  const Geometry at{100, 100, 900, 700, false};
  struct Case {
    const char* name;
    std::optional<Geometry> g;
    // Windows already open. Each one shifts the new window by 28 px both ways: two give 100 + 56 =
    // 156.
    int open;
    std::optional<std::vector<Monitor>> monitors;
    // Left empty when no position is chosen and the window is to be centred.
    std::optional<int> x, y;
    // The size after fitting: 19999 becomes 1920 on a 3840 px monitor at scale 2, since 3840/2 =
    // 1920.
    double width, height;
    bool maximize;
  } cases[] = {
      {"nothing remembered: default size, centred", std::nullopt, 0, one, {}, {}, 860, 800, false},
      {"first window at the remembered place", at, 0, one, 100, 100, 900, 700, false},
      {"third window 56 px right and below", at, 2, one, 156, 156, 900, 700, false},
      {"monitors unknown: centred at the remembered size", at, 0, std::nullopt, {}, {}, 900, 700, false},
      {"unplugged monitor: centred", Geometry{2500, 100, 900, 700, false}, 0, one, {}, {}, 900, 700, false},
      {"second monitor by its own scale", Geometry{2000, 100, 900, 700, false}, 0,
       std::vector<Monitor>{{0, 0, 1920, 1080, 1}, {3840, 0, 3840, 2160, 2}}, 2000, 100, 900, 700, false},
      {"maximised: only the first window", Geometry{100, 100, 900, 700, true}, 0, one, 100, 100, 900, 700, true},
      {"maximised: later windows cascade plain", Geometry{100, 100, 900, 700, true}, 1, one, 128, 128, 900, 700, false},
      // The four margins, each just failing.
      {"left: 200 px must show", Geometry{-200, 100, 900, 700, false}, 0, one, {}, {}, 900, 700, false},
      {"left: 1 px of the first 200 shows", Geometry{-199, 100, 900, 700, false}, 0, one, -199, 100, 900, 700, false},
      {"bottom: 40 px title bar", Geometry{100, 1040, 900, 700, false}, 0, one, {}, {}, 900, 700, false},
      {"top: 4 px above at most", Geometry{100, -5, 900, 700, false}, 0, one, {}, {}, 900, 700, false},
      {"top: exactly 4 px above", Geometry{100, -4, 900, 700, false}, 0, one, 100, -4, 900, 700, false},
      {"right: 80 px must show", Geometry{1840, 100, 900, 700, false}, 0, one, {}, {}, 900, 700, false},
      {"right: 81 px shows", Geometry{1839, 100, 900, 700, false}, 0, one, 1839, 100, 900, 700, false},
      // A remembered size larger than the monitor it lands on is made to fit it.
      {"too large for its monitor", Geometry{100, 100, 19999, 19999, false}, 0, one, 100, 100, 1920, 1080, false},
      {"too wide only", Geometry{100, 100, 5000, 700, false}, 0, one, 100, 100, 1920, 700, false},
      {"too large for a scaled monitor", Geometry{2000, 100, 19999, 19999, false}, 0,
       std::vector<Monitor>{{0, 0, 1920, 1080, 1}, {3840, 0, 3840, 2160, 2}}, 2000, 100, 1920, 1080, false},
      {"centred: no larger than the largest monitor",
       Geometry{50000, 100, 19999, 19999, false},
       0,
       std::vector<Monitor>{{0, 0, 1280, 1024, 1}, {1280, 0, 2560, 1440, 1}},
       {},
       {},
       2560,
       1440,
       false},
  };
  for (const auto& c : cases) {
    const auto p = place_new_window(c.g, c.open, c.monitors);
    // Optionals compare equal when both are empty, so a centred case fails if any position is
    // given.
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
    EXPECT_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
    EXPECT_EQ(p.maximize, c.maximize) << c.name;
  }
}

}  // namespace
}  // namespace mirn
