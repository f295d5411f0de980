#include "shell/frame_sketch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/capability_fs.h"

namespace sorvane::shell {
namespace {

// The largest view a sketch describes, in either direction.
constexpr double kMaxExtent = 16384;
// How far from an edge a coordinate keeps its distance to that edge when the sketch is fitted.
constexpr double kEdgeBand = 160;
// A box this thin or thinner is a line (a border, a divider).
constexpr double kLineWidth = 3;

// The dark theme's colours and the frame's measures (title bar, tab bar, rail, status bar).
constexpr std::uint8_t kGround[] = {0x0d, 0x11, 0x17};
constexpr std::uint8_t kPanel[] = {0x16, 0x1c, 0x24};
constexpr std::uint8_t kLine[] = {0x23, 0x2c, 0x36};
constexpr double kTitleHeight = 44, kTabsHeight = 36, kRailWidth = 48, kStatusHeight = 26;

bool number_in(const Json& value, double low, double high, double* out) {
  if (!value.is_number()) return false;
  double number = value.get<double>();
  if (!std::isfinite(number) || number < low || number > high) return false;
  *out = number;
  return true;
}

bool byte_in(const Json& value, std::uint8_t* out) {
  double number = 0;
  if (!number_in(value, 0, 255, &number) || number != std::floor(number)) return false;
  *out = static_cast<std::uint8_t>(number);
  return true;
}

// Maps a coordinate of a `from`-long axis onto a `to`-long one.
double fit(double at, double from, double to) {
  if (from == to) return at;
  if (from <= 2 * kEdgeBand || to <= 2 * kEdgeBand) return from > 0 ? at * to / from : at;
  if (at <= kEdgeBand) return at;
  if (at >= from - kEdgeBand) return to - (from - at);
  return kEdgeBand + (at - kEdgeBand) * (to - 2 * kEdgeBand) / (from - 2 * kEdgeBand);
}

SketchBox box(double x, double y, double width, double height, const std::uint8_t (&colour)[3]) {
  return SketchBox{x, y, width, height, colour[0], colour[1], colour[2], 255, 0};
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  // "12.00" -> "12", "12.50" -> "12.5": the file stays small.
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

}  // namespace

Result<FrameSketch> read_frame_sketch(const Json& value) {
  if (!value.is_object() || !value.contains("width") || !value.contains("height") || !value.contains("boxes")) {
    return fail("a frame sketch is an object with width, height and boxes");
  }
  FrameSketch sketch;
  if (!number_in(value["width"], 1, kMaxExtent, &sketch.width) ||
      !number_in(value["height"], 1, kMaxExtent, &sketch.height)) {
    return fail("the frame sketch's size is out of range");
  }
  const Json& boxes = value["boxes"];
  if (!boxes.is_array() || boxes.size() > kMaxSketchBoxes) return fail("the frame sketch's boxes are not a short list");
  sketch.boxes.reserve(boxes.size());
  for (const Json& entry : boxes) {
    SketchBox b;
    if (!entry.is_array() || entry.size() != 9 || !number_in(entry[0], -kMaxExtent, kMaxExtent, &b.x) ||
        !number_in(entry[1], -kMaxExtent, kMaxExtent, &b.y) || !number_in(entry[2], 0, kMaxExtent, &b.width) ||
        !number_in(entry[3], 0, kMaxExtent, &b.height) || !byte_in(entry[4], &b.red) || !byte_in(entry[5], &b.green) ||
        !byte_in(entry[6], &b.blue) || !byte_in(entry[7], &b.alpha) || !number_in(entry[8], 0, kMaxExtent, &b.radius)) {
      return fail("a box of the frame sketch is not [x, y, width, height, red, green, blue, alpha, radius]");
    }
    sketch.boxes.push_back(b);
  }
  return sketch;
}

std::string frame_sketch_text(const FrameSketch& sketch) {
  std::string text = "{\"width\":" + number_text(sketch.width) + ",\"height\":" + number_text(sketch.height) +
                     ",\"boxes\":[";
  for (std::size_t i = 0; i < sketch.boxes.size(); ++i) {
    const SketchBox& b = sketch.boxes[i];
    if (i) text += ',';
    text += '[' + number_text(b.x) + ',' + number_text(b.y) + ',' + number_text(b.width) + ',' + number_text(b.height) +
            ',' + std::to_string(b.red) + ',' + std::to_string(b.green) + ',' + std::to_string(b.blue) + ',' +
            std::to_string(b.alpha) + ',' + number_text(b.radius) + ']';
  }
  text += "]}\n";
  return text;
}

Result<FrameSketch> load_frame_sketch(const std::filesystem::path& dir) {
  auto folder = fs::open_directory(dir);
  if (!folder) return fail(folder.error().message());
  auto file = fs::open_file_beneath(folder->get(), kFrameSketchFile, fs::FileAccess::Read);
  if (!file) return fail(file.error().message());
  auto text = fs::read_all(file->get(), kMaxSketchFileBytes);
  if (!text) return fail(text.error().message());
  auto json = parse_strict_json(*text);
  if (!json) return fail(json.error());
  return read_frame_sketch(*json);
}

Status store_frame_sketch(const std::filesystem::path& dir, const FrameSketch& sketch) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  auto folder = fs::open_directory(dir);
  if (!folder) return fail(folder.error().message());
  auto written = fs::replace_file_atomically(folder->get(), kFrameSketchFile, frame_sketch_text(sketch), 0600);
  if (!written) return fail(written.error().error.message());
  return {};
}

FrameSketch default_frame_sketch(double width, double height) {
  FrameSketch sketch{width, height, {}};
  auto& boxes = sketch.boxes;
  double work_top = kTitleHeight + kTabsHeight, status_top = height - kStatusHeight;
  boxes.push_back(box(0, 0, width, height, kGround));
  boxes.push_back(box(0, 0, width, work_top, kPanel));
  boxes.push_back(box(0, kTitleHeight - 1, width, 1, kLine));
  boxes.push_back(box(0, work_top - 1, width, 1, kLine));
  boxes.push_back(box(kRailWidth - 1, work_top, 1, status_top - work_top, kLine));
  boxes.push_back(box(0, status_top, width, kStatusHeight, kPanel));
  boxes.push_back(box(0, status_top, width, 1, kLine));
  return sketch;
}

FrameSketch fit_frame_sketch(const FrameSketch& sketch, double width, double height) {
  FrameSketch fitted{width, height, {}};
  fitted.boxes.reserve(sketch.boxes.size());
  for (const SketchBox& b : sketch.boxes) {
    SketchBox out = b;
    out.x = fit(b.x, sketch.width, width);
    out.y = fit(b.y, sketch.height, height);
    // A line stays as thick as it was; a box takes the distance between its fitted edges.
    out.width = b.width <= kLineWidth ? b.width : std::max(0.0, fit(b.x + b.width, sketch.width, width) - out.x);
    out.height = b.height <= kLineWidth ? b.height : std::max(0.0, fit(b.y + b.height, sketch.height, height) - out.y);
    fitted.boxes.push_back(out);
  }
  return fitted;
}

void paint_frame_sketch(cairo_t* cr, const FrameSketch& sketch) {
  cairo_save(cr);
  for (const SketchBox& b : sketch.boxes) {
    if (b.width <= 0 || b.height <= 0 || b.alpha == 0) continue;
    cairo_set_source_rgba(cr, b.red / 255.0, b.green / 255.0, b.blue / 255.0, b.alpha / 255.0);
    double r = std::min({b.radius, b.width / 2, b.height / 2});
    if (r <= 0) {
      cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    } else {
      cairo_new_sub_path(cr);
      cairo_arc(cr, b.x + b.width - r, b.y + r, r, -M_PI / 2, 0);
      cairo_arc(cr, b.x + b.width - r, b.y + b.height - r, r, 0, M_PI / 2);
      cairo_arc(cr, b.x + r, b.y + b.height - r, r, M_PI / 2, M_PI);
      cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace sorvane::shell
