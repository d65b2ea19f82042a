#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "placement/placement_store.h"
#include "support/private_access.h"
#include "support/scratch.h"

namespace sv::placement {
namespace {

const char* const kWritten = R"({
  "main": {
    "width": 0,
    "height": 0,
    "x": 100,
    "y": 200,
    "prev_x": 7,
    "prev_y": 8,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

TEST(PlacementFile, WritesMembersInTheirOrderAndKeepsWhatItDoesNotKnow) {
  PlacementRecord main;
  main.x = 100;
  main.y = 200;
  main.prev_x = 7;
  main.prev_y = 8;
  Placements placements;
  placements.set("main", main);
  EXPECT_EQ(serialize_placements(placements), kWritten);

  // Another program's record order, members we do not know and labels in their order survive a
  // read and a write; the known members are put in their own order.
  auto read = parse_placements(R"({"zeta": {"x": -5, "theme": {"dark": true}, "width": 10},
      "main": {"fullscreen": true, "y": 2, "x": 1, "maximized": true, "a-later": [1, 2]}})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->records().size(), 2u);
  EXPECT_EQ(read->records()[0].first, "zeta");
  EXPECT_EQ(serialize_placements(*read), R"({
  "zeta": {
    "width": 10,
    "height": 0,
    "x": -5,
    "y": 0,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false,
    "theme": {
      "dark": true
    }
  },
  "main": {
    "width": 0,
    "height": 0,
    "x": 1,
    "y": 2,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": true,
    "visible": true,
    "decorated": true,
    "fullscreen": true,
    "a-later": [
      1,
      2
    ]
  }
})");
  EXPECT_EQ(serialize_placements(*parse_placements(kWritten)), kWritten);
}

TEST(PlacementFile, AnythingButAnObjectOfRecordsIsRefused) {
  std::string deep = std::string(70, '[') + std::string(70, ']');
  for (const std::string& text : {
           std::string(""),
           std::string("not json"),
           std::string("[]"),
           std::string(R"({"main": 5})"),
           std::string(R"({"main": {"x": "100"}})"),
           std::string(R"({"main": {"x": 1.5}})"),
           std::string(R"({"main": {"x": 2147483648}})"),
           std::string(R"({"main": {"width": -1}})"),
           std::string(R"({"main": {"width": 4294967296}})"),
           std::string(R"({"main": {"visible": 1}})"),
           std::string(R"({"main": {"x": 1}, "other": null})"),
           std::string(R"({"main": {"x": 1})"),
           R"({"main": {"extra": )" + deep + "}}",
       }) {
    EXPECT_FALSE(parse_placements(text).ok()) << text;
  }
  auto edges =
      parse_placements(R"({"main": {"x": -2147483648, "y": 2147483647, "width": 4294967295}})");
  ASSERT_TRUE(edges.ok());
  ASSERT_NE(edges->find("main"), nullptr);
  EXPECT_EQ(edges->find("main")->x, INT32_MIN);
  EXPECT_EQ(edges->find("main")->width, UINT32_MAX);
}

TEST(RestoreRule, GoesBackOnlyWhenACornerLiesOnAMonitor) {
  const std::vector<MonitorArea> single{{0, 0, 1280, 800}};
  const std::vector<MonitorArea> pair{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<MonitorArea> left_of_primary{{0, 0, 1920, 1080}, {-1280, 200, 1280, 800}};
  auto at = [](int x, int y, unsigned width = 0, unsigned height = 0) {
    PlacementRecord record;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    return record;
  };
  PlacementRecord maximized = at(1, 1);
  maximized.maximized = true;
  maximized.prev_x = 300;
  maximized.prev_y = 40;
  struct Case {
    const char* what;
    PlacementRecord record;
    std::vector<MonitorArea> monitors;
    std::optional<Point> target;
  };
  for (const Case& c : {
           Case{"on the monitor", at(100, 200), single, Point{100, 200}},
           Case{"off every monitor", at(5000, 5000), single, std::nullopt},
           Case{"the right edge is outside", at(1280, 10), single, std::nullopt},
           Case{"the last pixel is inside", at(1279, 799), single, Point{1279, 799}},
           Case{"on the second monitor", at(2000, 900), pair, Point{2000, 900}},
           Case{"below the shorter second monitor", at(2000, 1050), pair, std::nullopt},
           Case{"second monitor removed", at(2000, 900), single, std::nullopt},
           Case{"left of the primary", at(-600, 300), left_of_primary, Point{-600, 300}},
           Case{"above the left monitor", at(-600, 100), left_of_primary, std::nullopt},
           Case{"only the far corner on screen", at(-50, -50, 100, 100), single, Point{-50, -50}},
           Case{"size never wraps around", at(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX), single,
                std::nullopt},
           Case{"maximized goes to the previous point", maximized, single, Point{300, 40}},
           Case{"a default record is no record", PlacementRecord{}, single, std::nullopt},
           Case{"no monitors", at(100, 200), {}, std::nullopt},
       }) {
    EXPECT_EQ(restore_target(c.record, c.monitors), c.target) << c.what;
  }
}

TEST(RestoreRule, KeepsTheWindowWholeOnTheMonitorItBelongsTo) {
  const std::vector<MonitorArea> monitors{{0, 0, 1280, 800}, {-1280, 200, 1280, 800}};
  const Extent strip{400, 369};
  struct Case {
    const char* what;
    Point outer;
    Extent size;
    std::size_t monitor;
    Point kept;
  };
  for (const Case& c : {
           Case{"whole already", {100, 200}, strip, 0, {100, 200}},
           Case{"bottom past the edge", {100, 500}, strip, 0, {100, 431}},
           Case{"right and bottom past the edges", {1200, 790}, strip, 0, {880, 431}},
           Case{"on the left monitor, past its bottom", {-300, 900}, strip, 1, {-400, 631}},
           Case{"left of every monitor: the nearest", {-2000, 300}, strip, 1, {-1280, 300}},
           Case{"in the gap above the left monitor", {-600, 100}, strip, 1, {-600, 200}},
           Case{"taller than the monitor: top-left on it", {10, 300}, {400, 1000}, 0, {10, 0}},
           Case{"far off, no overflow", {INT32_MAX, INT32_MIN}, strip, 0, {880, 0}},
       }) {
    const auto monitor = monitor_for(c.outer, monitors);
    ASSERT_TRUE(monitor) << c.what;
    EXPECT_EQ(*monitor, c.monitor) << c.what;
    EXPECT_EQ(kept_whole_on(c.outer, c.size, monitors[*monitor]), c.kept) << c.what;
  }
  EXPECT_EQ(monitor_for({0, 0}, {}), std::nullopt);
}

// A window as the store sees it, on one 1280 × 800 monitor.
class FakeWindow final : public PlacementWindow {
 public:
  Point position{30, 40};
  bool maximized = false;
  bool minimized = false;
  bool queries_fail = false;
  std::vector<Point> moves;

  Result<Point> outer_position() override {
    if (queries_fail) return Fail("no position");
    return position;
  }
  Result<bool> is_maximized() override { return maximized; }
  Result<bool> is_minimized() override { return minimized; }
  Status move_to(Point outer) override {
    moves.push_back(outer);
    position = outer;
    return Ok();
  }
  std::vector<MonitorArea> monitors() override { return {{0, 0, 1280, 800}}; }
};

class PlacementStoreTest : public ::testing::Test {
 protected:
  PlacementStoreTest()
      : folder(test::make_temp_folder("sv-place")),
        file(folder / "com.example.app" / ".window-state.json") {}
  ~PlacementStoreTest() override { std::filesystem::remove_all(folder); }

  void write_file(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  std::filesystem::path folder;
  std::filesystem::path file;
  FakeWindow window;
};

TEST_F(PlacementStoreTest, FirstRunRecordsWhereTheSystemPutTheWindowAndMovesAreSavedAtExit) {
  PlacementStore store(file);
  store.load();
  store.restore("main", window);
  EXPECT_TRUE(window.moves.empty());
  ASSERT_NE(store.placements().find("main"), nullptr);
  EXPECT_EQ(store.placements().find("main")->x, 30);

  store.moved("main", {100, 200}, /*minimized=*/false);
  window.position = {100, 200};
  ASSERT_TRUE(store.save({{"main", &window}}).ok());
  auto saved = parse_placements(test::read_bytes(file));
  ASSERT_TRUE(saved.ok());
  ASSERT_NE(saved->find("main"), nullptr);
  EXPECT_EQ(saved->find("main")->x, 100);
  EXPECT_EQ(saved->find("main")->y, 200);
  EXPECT_EQ(saved->find("main")->prev_x, 30);
  EXPECT_TRUE(saved->find("main")->visible);
  EXPECT_TRUE(test::only_user_can_access(file.parent_path()));

  // The next start goes back there.
  PlacementStore next(file);
  next.load();
  FakeWindow fresh;
  next.restore("main", fresh);
  EXPECT_EQ(fresh.moves, std::vector<Point>{Point({100, 200})});
}

TEST_F(PlacementStoreTest, OnlyTheUsersMovesCount) {
  write_file(kWritten);
  PlacementStore store(file);
  store.load();
  store.restore("main", window);
  const PlacementRecord& record = *store.placements().find("main");

  store.moved("main", {500, 500}, /*minimized=*/true);
  EXPECT_EQ(record.x, 100);
  store.hold_restore_guard();  // a restoring move still on its way
  store.moved("main", {600, 600}, false);
  EXPECT_EQ(record.x, 100);
  store.release_restore_guard();
  store.moved("main", {700, 650}, false);
  EXPECT_EQ(record.x, 700);
  EXPECT_EQ(record.prev_x, 100);
  EXPECT_EQ(record.prev_y, 200);
  store.moved("other", {1, 1}, false);  // no record, no window: nothing
  EXPECT_EQ(store.placements().find("other"), nullptr);

  // A maximised or minimised window leaves the record as it was.
  window.position = {5, 5};
  window.maximized = true;
  ASSERT_TRUE(store.update_from_window("main", window).ok());
  EXPECT_EQ(record.x, 700);
  window.maximized = false;
  ASSERT_TRUE(store.update_from_window("main", window).ok());
  EXPECT_EQ(record.x, 5);
}

TEST_F(PlacementStoreTest, DefaultOrUnplaceableRecordsAndFailedSaves) {
  // A default record counts as none: the window's own position is taken.
  write_file(R"({"main": {"x": 0, "y": 0}})");
  PlacementStore store(file);
  store.load();
  store.restore("main", window);
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(store.placements().find("main")->x, 30);

  // Off every monitor: stays put, and the record is left for a monitor that may come back.
  write_file(R"({"main": {"x": 5000, "y": 5000}})");
  PlacementStore off(file);
  off.load();
  off.restore("main", window);
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(off.placements().find("main")->x, 5000);

  // A failed window query writes nothing.
  const std::string before = test::read_bytes(file);
  window.queries_fail = true;
  EXPECT_FALSE(off.save({{"main", &window}}).ok());
  EXPECT_EQ(test::read_bytes(file), before);

  // A malformed file starts empty and does not stop the next save.
  write_file("{\"main\": ");
  PlacementStore malformed(file);
  malformed.load();
  EXPECT_TRUE(malformed.placements().empty());
  window.queries_fail = false;
  malformed.restore("main", window);
  ASSERT_TRUE(malformed.save({{"main", &window}}).ok());
  EXPECT_EQ(parse_placements(test::read_bytes(file))->find("main")->x, 30);

  // Folder cannot be made: the save fails and the exit goes on.
  std::filesystem::remove_all(file.parent_path());
  std::ofstream(file.parent_path()) << "a file where the folder goes";
  EXPECT_FALSE(malformed.save({{"main", &window}}).ok());
}

}  // namespace
}  // namespace sv::placement
