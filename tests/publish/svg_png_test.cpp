// SVG pictures drawn into PNG images with librsvg: sizes and limits, the bundled Fira faces,
// and references to files and web addresses that must never be loaded.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/base64.h"
#include "publish/bundled_fonts.h"
#include "publish/svg_png.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

namespace sorvane {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A decoded PNG: its size and its pixels (premultiplied ARGB, as cairo keeps them).
struct Picture {
  int width = 0;
  int height = 0;
  Surface surface;

  std::uint32_t pixel(int x, int y) const {
    auto* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  }
  // Pixels with any coverage at all.
  int painted() const {
    int count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) count += (pixel(x, y) >> 24) != 0;
    return count;
  }
};

Picture decode(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  Surface surface(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(surface.get());
  Picture picture;
  picture.width = cairo_image_surface_get_width(surface.get());
  picture.height = cairo_image_surface_get_height(surface.get());
  picture.surface = std::move(surface);
  return picture;
}

// A 1x1 opaque red PNG, made with cairo.
std::string red_png() {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return png;
}

std::string svg(const std::string& size, const std::string& body = "") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )" + size + ">" +
         body + "</svg>";
}

std::string render_error(std::string_view text, float scale = 1) {
  auto png = render_svg_png(text, scale);
  return png ? "ok" : to_string(png.error());
}

TEST(SvgPng, TheBitmapIsTheSizeTimesTheScaleRoundedUp) {
  struct Case {
    std::string size;
    float scale;
    int width, height;
  } cases[] = {
      {R"(width="100" height="50")", 2, 200, 100},
      {R"(width="0.2" height="0.2")", 2, 1, 1},
      {R"(width="100.25" height="10")", 2, 201, 20},
      {R"(width="1in" height="12pt")", 1, 96, 16},
      {R"(viewBox="0 0 30 40")", 1, 30, 40},
      {"", 1, 100, 100},
  };
  for (const auto& c : cases) {
    auto png = render_svg_png(svg(c.size), c.scale);
    ASSERT_TRUE(png) << c.size << ": " << to_string(png.error());
    auto picture = decode(*png);
    EXPECT_EQ(picture.width, c.width) << c.size;
    EXPECT_EQ(picture.height, c.height) << c.size;
    // Nothing drawn stays fully transparent.
    EXPECT_EQ(picture.painted(), 0);
  }
}

TEST(SvgPng, LimitsAreCheckedBeforeAnythingIsAllocated) {
  // Exactly the text limit passes the first step; one byte more does not.
  std::string at_limit = svg(R"(width="4" height="4")");
  at_limit.insert(at_limit.size() - 6, "<!--" + std::string(kSvgTextLimit - at_limit.size() - 7, 'x') + "-->");
  ASSERT_EQ(at_limit.size(), kSvgTextLimit);
  EXPECT_EQ(render_error(at_limit), "ok");
  EXPECT_EQ(render_error(at_limit + " "), "render error: SVG is 4194305 bytes, above the 4194304 byte limit");

  const std::string small = svg(R"(width="4" height="4")");
  EXPECT_EQ(render_error(small, 0), "render error: invalid render scale: 0");
  EXPECT_EQ(render_error(small, -1), "render error: invalid render scale: -1");
  EXPECT_EQ(render_error(small, std::numeric_limits<float>::infinity()), "render error: invalid render scale: inf");
  EXPECT_EQ(render_error(small, std::numeric_limits<float>::quiet_NaN()), "render error: invalid render scale: nan");

  const std::string limit = "px, above the 16000px limit; split it or reduce its size";
  EXPECT_EQ(render_error(svg(R"(width="8000.5" height="1")"), 2), "render error: image rasterizes to 16001x2" + limit);
  EXPECT_EQ(render_error(svg(R"(width="10000" height="10000")")), "render error: image rasterizes to 10000x10000" + limit);
  EXPECT_EQ(render_error(svg(R"(width="20000" height="20000")")), "render error: image rasterizes to 20000x20000" + limit);
  EXPECT_EQ(render_error(svg(R"(width="16000" height="2")")), "ok");
  EXPECT_EQ(render_error(svg(R"(width="0" height="10")")), "render error: SVG rasterizes to an empty image");
}

TEST(SvgPng, BrokenTextIsAParseError) {
  for (const std::string text : {"", "<svg", "not xml at all", "<html><body/></html>"}) {
    EXPECT_TRUE(render_error(text).starts_with("render error: parse SVG: ")) << text << " -> " << render_error(text);
  }
}

TEST(SvgPng, TextWithoutAFamilyIsSetInTheBundledFiraSans) {
  ensure_bundled_fonts();
  // fontconfig finds the face by name although no Fira is installed on the system.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Fira Sans"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  ASSERT_NE(match, nullptr);
  FcChar8* family = nullptr;
  ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_STREQ(reinterpret_cast<const char*>(family), "Fira Sans");
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);

  auto text = [](const std::string& family) {
    auto png = render_svg_png(svg(R"(width="220" height="40")",
                                  "<text x=\"4\" y=\"28\" font-size=\"22\"" + family + ">Quantum glyph 0123</text>"),
                              1);
    EXPECT_TRUE(png) << to_string(png.error());
    return png ? *png : std::string();
  };
  const std::string unnamed = text("");
  EXPECT_GT(decode(unnamed).painted(), 100);
  EXPECT_EQ(unnamed, text(R"( font-family="Fira Sans")"));
  EXPECT_NE(unnamed, text(R"( font-family="DejaVu Sans")"));
  EXPECT_NE(unnamed, text(R"( font-family="DejaVu Serif")"));
  // A family the picture names itself still wins, also for a picture nested inside it.
  EXPECT_EQ(text(R"( font-family="Fira Mono")"),
            *render_svg_png(svg(R"(width="220" height="40" font-family="Fira Mono")",
                                R"(<svg><text x="4" y="28" font-size="22">Quantum glyph 0123</text></svg>)"),
                            1));
  EXPECT_EQ(text(R"( font-family="Fira Mono")"),
            *render_svg_png(svg(R"(width="220" height="40" font-family="Fira Mono")",
                                R"(<text x="4" y="28" font-size="22">Quantum glyph 0123</text>)"),
                            1));
}

TEST(SvgPng, AnEmbeddedImageIsDrawn) {
  auto png = render_svg_png(svg(R"(width="10" height="10")",
                                R"(<image width="10" height="10" preserveAspectRatio="none" href="data:image/png;base64,)" +
                                    base64_encode(red_png()) + R"("/>)"),
                            2);
  ASSERT_TRUE(png) << to_string(png.error());
  auto picture = decode(*png);
  EXPECT_EQ(picture.width, 20);
  EXPECT_EQ(picture.pixel(10, 10), 0xFFFF0000u);
}

TEST(SvgPng, NoFileOrWebAddressIsEverLoaded) {
  testing::TempHome home;
  const auto image = home.path() / "red.png";
  {
    std::ofstream out(image, std::ios::binary);
    out << red_png();
  }
  const auto secret = home.path() / "secret.txt";
  {
    std::ofstream out(secret);
    out << "TOP SECRET TEXT";
  }
  testing::ScriptedHttpServer web([](const std::string&, const auto& send) {
    send("HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string file_url = "file://" + image.string();
  const std::string full = R"( width="10" height="10" preserveAspectRatio="none")";
  const std::string cases[] = {
      svg(R"(width="10" height="10")", "<image" + full + " href=\"" + file_url + "\"/>"),
      svg(R"(width="10" height="10")", "<image" + full + " xlink:href=\"" + image.string() + "\"/>"),
      svg(R"(width="10" height="10")", "<image" + full + " href=\"" + web.url("/red.png") + "\"/>"),
      svg(R"(width="10" height="10")", "<use href=\"" + web.url("/sprite.svg#a") + "\"/>"),
      svg(R"(width="10" height="10")", "<style>@import url(\"" + web.url("/style.css") + "\");</style>"),
      svg(R"(width="10" height="10")",
          "<rect width=\"10\" height=\"10\" fill=\"url(" + web.url("/paint.svg#p") + ")\"/>"),
      R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY secret SYSTEM ")" + ("file://" + secret.string()) +
          R"(">]>)" + svg(R"(width="200" height="30")", R"(<text x="0" y="20" font-size="20">&secret;</text>)"),
      svg(R"(width="200" height="30" xmlns:xi="http://www.w3.org/2001/XInclude")",
          R"(<text x="0" y="20" font-size="20"><xi:include parse="text" href=")" + secret.string() + R"("/></text>)"),
  };
  for (const auto& text : cases) {
    auto png = render_svg_png(text, 1);
    // Refused at parsing, or drawn without the reference: never the file's or the address's content.
    if (!png) {
      EXPECT_TRUE(to_string(png.error()).starts_with("render error: parse SVG: ")) << to_string(png.error());
      continue;
    }
    EXPECT_EQ(decode(*png).painted(), 0) << text;
  }
  EXPECT_TRUE(web.requests().empty());
}

TEST(SvgPng, EntityExpansionIsBounded) {
  // The classic nesting of entities ten deep, ten wide: a thousand million copies if expanded.
  std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a0 "lol">)";
  for (int i = 1; i <= 10; ++i) {
    doctype += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doctype += "&a" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  auto png = render_svg_png(doctype + svg(R"(width="10" height="10")", "<text>&a10;</text>"), 1);
  if (png) {
    // Whatever librsvg kept of the text, the picture is its stated size.
    EXPECT_EQ(decode(*png).width, 10);
  } else {
    EXPECT_TRUE(to_string(png.error()).starts_with("render error: parse SVG: ")) << to_string(png.error());
    EXPECT_FALSE(to_string(png.error()).ends_with("\n"));
  }
}

}  // namespace
}  // namespace sorvane
