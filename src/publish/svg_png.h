// SVG pictures turned into PNG images for the platforms, none of which takes SVG in a post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"

namespace sorvane {

/// The most SVG text one render takes, in bytes.
inline constexpr std::size_t kSvgTextLimit = 4194304;
/// The widest and tallest bitmap, in pixels.
inline constexpr float kBitmapSideLimit = 16000;
/// The largest bitmap area, in pixels (256 MB at four bytes a pixel).
inline constexpr std::uint64_t kBitmapAreaLimit = 64000000;

/// Draws `svg` into a transparent RGBA bitmap scaled by `scale` from its top-left corner and
/// answers it as PNG bytes. Text without a family is set in Fira Sans (bundled); only images
/// embedded as data: addresses are drawn, never a file or a web address. Every failure is
/// `AppError::Render` with the step that failed; the limits above are checked before anything
/// is allocated.
Result<std::string, AppError> render_svg_png(std::string_view svg, float scale);

/// The shortest text that reads back as `value` ("16001", "0.5", "-1").
std::string float_text(float value);

}  // namespace sorvane
