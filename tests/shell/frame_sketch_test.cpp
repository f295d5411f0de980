// The sketch of the window's frame the shell paints before the page can: what it reads from the
// page, how it keeps it, how it fits another window size and what it paints.
#include "shell/frame_sketch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_home.h"

namespace sorvane::shell {
namespace {

Json report(Json boxes) { return Json{{"width", 1200}, {"height", 800}, {"boxes", std::move(boxes)}}; }

TEST(FrameSketch, ReadsThePagesReportAndRefusesAnythingElse) {
  auto read = read_frame_sketch(report({{0, 0, 1200, 44, 22, 28, 36, 255, 0}, {55.5, 86, 277, 663, 35, 44, 54, 128, 14}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->width, 1200);
  ASSERT_EQ(read->boxes.size(), 2u);
  EXPECT_EQ(read->boxes[1], (SketchBox{55.5, 86, 277, 663, 35, 44, 54, 128, 14}));

  const Json refused[] = {
      Json::array(),
      Json{{"width", 1200}, {"boxes", Json::array()}},
      Json{{"width", 0}, {"height", 800}, {"boxes", Json::array()}},
      Json{{"width", "1200"}, {"height", 800}, {"boxes", Json::array()}},
      report(Json::object()),
      report({{0, 0, 10, 10, 1, 2, 3, 255}}),          // eight numbers
      report({{0, 0, 10, 10, 256, 2, 3, 255, 0}}),     // a channel out of range
      report({{0, 0, 10, 10, 1.5, 2, 3, 255, 0}}),     // a fractional channel
      report({{0, 0, -10, 10, 1, 2, 3, 255, 0}}),      // a negative width
      report({{0, 0, 1e9, 10, 1, 2, 3, 255, 0}}),      // a huge width
      report({{0, 0, 10, 10, 1, 2, 3, 255, "round"}}),
  };
  for (const Json& value : refused) EXPECT_FALSE(read_frame_sketch(value)) << value.dump();

  Json many = Json::array();
  for (std::size_t i = 0; i <= kMaxSketchBoxes; ++i) many.push_back({0, 0, 1, 1, 0, 0, 0, 255, 0});
  EXPECT_FALSE(read_frame_sketch(report(many)));
}

TEST(FrameSketch, IsKeptInTheDataFolderAndReadBackUnchanged) {
  testing::TempHome home;
  auto dir = home.data_dir();
  EXPECT_FALSE(load_frame_sketch(dir)) << "nothing kept yet";
  FrameSketch sketch{1200, 800, {{0, 0, 1200, 800, 13, 17, 23, 255, 0}, {0.25, 43, 1200, 1, 35, 44, 54, 255, 0},
                                 {55.5, 86, 277.75, 663, 35, 44, 54, 102, 14}}};
  ASSERT_TRUE(store_frame_sketch(dir, sketch));
  auto kept = load_frame_sketch(dir);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, sketch);
  struct stat info {};
  ASSERT_EQ(stat((dir / kFrameSketchFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FrameSketch, ADamagedOrSwappedFileIsNotPainted) {
  testing::TempHome home;
  auto dir = home.data_dir();
  std::filesystem::create_directories(dir);
  auto file = dir / kFrameSketchFile;
  const std::string damaged[] = {"", "{\"width\":1200,\"height\":800,\"boxes\":[[0,0", "null",
                                 "{\"width\":1200,\"width\":1200,\"height\":800,\"boxes\":[]}"};
  for (const std::string& text : damaged) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_FALSE(load_frame_sketch(dir)) << text;
  }
  // A file too large to be ours is not read whole.
  std::ofstream(file, std::ios::trunc) << std::string(kMaxSketchFileBytes + 10, ' ');
  EXPECT_FALSE(load_frame_sketch(dir));
  // A symbolic link in its place is not followed, nor is a FIFO opened for reading.
  std::filesystem::remove(file);
  auto elsewhere = home.path() / "elsewhere.json";
  ASSERT_TRUE(store_frame_sketch(home.path(), FrameSketch{10, 10, {}}));
  std::filesystem::rename(home.path() / kFrameSketchFile, elsewhere);
  std::filesystem::create_symlink(elsewhere, file);
  EXPECT_FALSE(load_frame_sketch(dir));
  std::filesystem::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(load_frame_sketch(dir));
}

TEST(FrameSketch, FitsAnotherSizeKeepingBarsAtTheirEdgesAndStretchingTheMiddle) {
  FrameSketch sketch{1200, 800, {{0, 0, 1200, 44, 1, 1, 1, 255, 0},       // title bar
                                 {0, 774, 1200, 26, 2, 2, 2, 255, 0},     // status bar
                                 {47, 80, 1, 694, 3, 3, 3, 255, 0},       // the rail's line
                                 {600, 80, 1, 694, 4, 4, 4, 255, 0},      // the columns' divider
                                 {1140, 0, 40, 40, 5, 5, 5, 255, 8}}};    // a button at the right
  EXPECT_EQ(fit_frame_sketch(sketch, 1200, 800), sketch);
  auto wide = fit_frame_sketch(sketch, 1600, 1000);
  EXPECT_EQ(wide.boxes[0], (SketchBox{0, 0, 1600, 44, 1, 1, 1, 255, 0}));
  EXPECT_EQ(wide.boxes[1], (SketchBox{0, 974, 1600, 26, 2, 2, 2, 255, 0}));
  EXPECT_DOUBLE_EQ(wide.boxes[2].x, 47);
  EXPECT_DOUBLE_EQ(wide.boxes[2].height, 894);
  EXPECT_NEAR(wide.boxes[3].x, 800, 1);
  EXPECT_NEAR(wide.boxes[3].width, 1, 0.01);
  EXPECT_DOUBLE_EQ(wide.boxes[4].x, 1540);
  EXPECT_DOUBLE_EQ(wide.boxes[4].width, 40);
  // A window smaller than both edge bands scales everything.
  auto tiny = fit_frame_sketch(sketch, 300, 200);
  EXPECT_DOUBLE_EQ(tiny.boxes[0].width, 300);
  EXPECT_DOUBLE_EQ(tiny.boxes[1].y + tiny.boxes[1].height, 200);
}

// What reaches the screen: the default frame of a first start, then a kept sketch.
TEST(FrameSketch, PaintsItsBoxesInOrderWithTheirColours) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  cairo_t* cr = cairo_create(surface);
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(surface);
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
    return row[x] & 0xffffff;
  };
  paint_frame_sketch(cr, default_frame_sketch(400, 300));
  EXPECT_EQ(pixel(100, 10), 0x161c24u) << "the title bar";
  EXPECT_EQ(pixel(100, 43), 0x232c36u) << "the title bar's line";
  EXPECT_EQ(pixel(100, 290), 0x161c24u) << "the status bar";
  EXPECT_EQ(pixel(200, 150), 0x0d1117u) << "the work area";
  EXPECT_EQ(pixel(47, 150), 0x232c36u) << "the rail's line";

  paint_frame_sketch(cr, FrameSketch{200, 100, {{0, 0, 200, 100, 244, 241, 234, 255, 0},
                                                {10, 10, 100, 50, 255, 255, 255, 255, 20},
                                                {150, 10, 20, 20, 0, 0, 0, 0, 0}}});
  EXPECT_EQ(pixel(60, 35), 0xffffffu);
  EXPECT_EQ(pixel(11, 11), 0xf4f1eau) << "outside the rounded corner";
  EXPECT_EQ(pixel(160, 20), 0xf4f1eau) << "a transparent box paints nothing";
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace sorvane::shell
