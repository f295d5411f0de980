#include "publish/svg_png.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <charconv>
#include <cmath>
#include <new>

#include "base/owned.h"
#include "publish/bundled_fonts.h"

namespace sorvane {
namespace {

// librsvg's own initial family is a serif one; a user stylesheet makes Fira Sans the family of
// text that names none, while any family the picture sets itself still wins.
constexpr std::string_view kDefaultFamily = ":root:not([font-family]) { font-family: \"Fira Sans\"; }";

using Handle = Owned<RsvgHandle, g_object_unref>;
using Surface = Owned<cairo_surface_t, cairo_surface_destroy>;
using Context = Owned<cairo_t, cairo_destroy>;
using Error = Owned<GError, g_error_free>;

std::string error_text(const Error& error) {
  std::string text = error && error->message ? std::string(error->message) : std::string("unknown error");
  // libxml2's messages end in a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The picture's size in CSS pixels: its own width and height, else its viewBox, else the
// 100 x 100 that renderers give a picture that states nothing.
void intrinsic_size(RsvgHandle* handle, double& width, double& height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return;
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  if (has_viewbox) {
    width = viewbox.width;
    height = viewbox.height;
  } else {
    width = 100;
    height = 100;
  }
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

}  // namespace

std::string float_text(float value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "?";
  return std::string(buffer, end);
}

Result<std::string, AppError> render_svg_png(std::string_view svg, float scale) {
  if (svg.size() > kSvgTextLimit) {
    return fail(AppError::render("SVG is " + std::to_string(svg.size()) + " bytes, above the " +
                                 std::to_string(kSvgTextLimit) + " byte limit"));
  }
  if (!std::isfinite(scale) || !(scale > 0)) return fail(AppError::render("invalid render scale: " + float_text(scale)));

  ensure_bundled_fonts();
  GError* raw_error = nullptr;
  // No base address is given, so librsvg resolves no reference but data: ones.
  Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
  Error error(raw_error);
  if (!handle) return fail(AppError::render("parse SVG: " + error_text(error)));
  rsvg_handle_set_dpi(handle.get(), 96);
  raw_error = nullptr;
  if (!rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(kDefaultFamily.data()),
                                  kDefaultFamily.size(), &raw_error)) {
    return fail(AppError::render("parse SVG: " + error_text(Error(raw_error))));
  }

  double width = 0, height = 0;
  intrinsic_size(handle.get(), width, height);
  if (!std::isfinite(width) || !std::isfinite(height)) return fail(AppError::render("SVG has no usable size"));
  const float w = std::ceil(static_cast<float>(width) * scale);
  const float h = std::ceil(static_cast<float>(height) * scale);
  if (!(w >= 1) || !(h >= 1)) return fail(AppError::render("SVG rasterizes to an empty image"));
  if (w > kBitmapSideLimit || h > kBitmapSideLimit ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kBitmapAreaLimit) {
    return fail(AppError::render("image rasterizes to " + float_text(w) + "x" + float_text(h) + "px, above the " +
                                 float_text(kBitmapSideLimit) + "px limit; split it or reduce its size"));
  }

  const int pixels_wide = static_cast<int>(w);
  const int pixels_high = static_cast<int>(h);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels_wide, pixels_high));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return fail(AppError::render("allocate " + float_text(w) + "x" + float_text(h) + " bitmap"));
  }
  {
    Context cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    RsvgRectangle viewport{0, 0, width, height};
    raw_error = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error)) {
      return fail(AppError::render("draw SVG: " + error_text(Error(raw_error))));
    }
  }
  cairo_surface_flush(surface.get());

  std::string png;
  cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), &append_png, &png);
  if (written != CAIRO_STATUS_SUCCESS) return fail(AppError::render("encode PNG: " + std::string(cairo_status_to_string(written))));
  return png;
}

}  // namespace sorvane
