// SVG pictures drawn as PNG for upload: an equation, a 680 x 3000 code picture at scale 2 and a
// 16000 x 4000 picture (the largest side the limits allow at that area). Each reports the
// process's peak resident memory after it ran; the last one renders the equation 100 times
// and reports how far the resident memory moved from the 10th render to the 100th.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "publish/svg_png.h"

namespace {

using sorvane::render_svg_png;

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Roughly what the typesetter gives for a display equation: glyph paths in a scaled group.
std::string equation_svg() {
  std::string glyphs;
  for (int i = 0; i < 40; ++i) {
    glyphs += "<path transform=\"translate(" + std::to_string(i * 520) +
              " 0)\" d=\"M52 289Q59 331 106 386T222 442Q257 442 286 424T329 379Q371 442 430 442Q467 442 494 420T522 "
              "361Q522 332 508 314T481 292T458 288Q439 288 427 299T415 328Q415 374 465 391Q454 404 425 404Q412 404 "
              "406 402Q368 386 350 336Q290 115 290 78Q290 50 306 38T341 26Q378 26 414 59T463 140Q466 150 469 151T485 "
              "153H489Q504 153 504 145Z\"/>";
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="460" height="48" viewBox="0 -1000 21000 2200">)"
         R"(<g stroke="currentColor" fill="currentColor" stroke-width="0">)" +
         glyphs + "</g></svg>";
}

// A code picture as the page draws one: 680 wide, one line of Fira Mono every 22 px.
std::string code_svg() {
  std::string lines;
  for (int i = 0; i < 134; ++i) {
    lines += "<text x=\"24\" y=\"" + std::to_string(35 + i * 22) +
             "\" xml:space=\"preserve\"><tspan fill=\"#D73A49\">const</tspan> value" + std::to_string(i) +
             " = <tspan fill=\"#005CC5\">compute</tspan>(input[" + std::to_string(i) +
             "], <tspan fill=\"#032F62\">\"a string literal\"</tspan>);</text>";
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="680" height="3000" viewBox="0 0 680 3000">)"
         R"(<rect width="680" height="3000" rx="8" fill="#F6F8FA"/>)"
         R"(<g font-family="Fira Mono" font-size="14" fill="#24292E">)" +
         lines + "</g></svg>";
}

std::string wide_svg() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="16000" height="4000">)"
         R"(<rect x="10" y="10" width="15980" height="3980" fill="#F6F8FA" stroke="#D0D7DE" stroke-width="4"/>)"
         R"(<text x="40" y="200" font-size="160">A very wide diagram</text>)"
         R"(<path d="M0 2000 C4000 0 12000 4000 16000 2000" stroke="#005CC5" stroke-width="20" fill="none"/></svg>)";
}

void run(benchmark::State& state, const std::string& svg, float scale) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = render_svg_png(svg, scale);
    if (!png) {
      state.SkipWithError(sorvane::to_string(png.error()).c_str());
      return;
    }
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_kB"] = static_cast<double>(bytes) / 1024;
  state.counters["peak_rss_MB"] = static_cast<double>(status_kb("VmHWM")) / 1024;
}

void BM_Equation(benchmark::State& state) { run(state, equation_svg(), 2); }
void BM_CodePicture680x3000Scale2(benchmark::State& state) { run(state, code_svg(), 2); }
void BM_Wide16000x4000(benchmark::State& state) { run(state, wide_svg(), 1); }

void BM_ResidentMemoryOver100Renders(benchmark::State& state) {
  const std::string svg = equation_svg();
  long after_10 = 0, after_100 = 0;
  for (auto _ : state) {
    for (int i = 1; i <= 100; ++i) {
      auto png = render_svg_png(svg, 2);
      benchmark::DoNotOptimize(png);
      if (i == 10) after_10 = status_kb("VmRSS");
    }
    after_100 = status_kb("VmRSS");
  }
  state.counters["rss_after_10_MB"] = static_cast<double>(after_10) / 1024;
  state.counters["rss_after_100_MB"] = static_cast<double>(after_100) / 1024;
  state.counters["growth_kB"] = static_cast<double>(after_100 - after_10);
}

BENCHMARK(BM_Equation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePicture680x3000Scale2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wide16000x4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResidentMemoryOver100Renders)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
