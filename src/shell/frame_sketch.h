// The window's frame as the page last drew it, painted by the shell from the moment the window
// maps until the page's own first frame is on the screen.
//
// The web process takes about a second to start and draw; a native editor shows its chrome at
// once. The page reports its frame (the filled and bordered boxes of its layout, in its theme's
// colours, without text) after its first frame and whenever its theme or layout changes; the
// shell keeps the last report in the data folder and paints it at the next start, fitted to the
// window's size, over the web view until the page reports again.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "base/result.h"

namespace sorvane::shell {

/// The file in the program's data folder that keeps the last sketch.
inline constexpr std::string_view kFrameSketchFile = "frame-sketch.json";

/// A sketch never holds more boxes than this, nor reads a larger file.
inline constexpr std::size_t kMaxSketchBoxes = 600;
inline constexpr std::size_t kMaxSketchFileBytes = 128 * 1024;

/// One filled box, in the page's pixels from the top left corner of the view.
struct SketchBox {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  double radius = 0;

  bool operator==(const SketchBox&) const = default;
};

/// The boxes in painting order, and the view's size when they were measured.
struct FrameSketch {
  double width = 0, height = 0;
  std::vector<SketchBox> boxes;

  bool operator==(const FrameSketch&) const = default;
};

/// Reads the page's report: {width, height, boxes: [[x, y, width, height, r, g, b, a, radius]]}.
/// Anything else (wrong types, numbers out of range, too many boxes) is refused.
Result<FrameSketch> read_frame_sketch(const Json& value);

/// The sketch as the JSON text read_frame_sketch reads.
std::string frame_sketch_text(const FrameSketch& sketch);

/// The sketch kept in `dir`, if there is a readable one.
Result<FrameSketch> load_frame_sketch(const std::filesystem::path& dir);

/// Replaces the sketch kept in `dir` (written beside and renamed over).
Status store_frame_sketch(const std::filesystem::path& dir, const FrameSketch& sketch);

/// The frame of a first start, before the page ever reported one: the dark theme's title bar,
/// tab bar, rail and status bar.
FrameSketch default_frame_sketch(double width, double height);

/// The sketch fitted to another size: what lies near an edge keeps its distance to that edge
/// (bars, rails, panels), what lies between is stretched with the middle.
FrameSketch fit_frame_sketch(const FrameSketch& sketch, double width, double height);

/// Paints a sketch already fitted to the area being drawn.
void paint_frame_sketch(cairo_t* cr, const FrameSketch& sketch);

}  // namespace sorvane::shell
