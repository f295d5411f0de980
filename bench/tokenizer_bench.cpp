// The tokenizer of the grammar engine beside the reference tokenizer library, in one run:
// loading a 2.4 MB SentencePiece tokenizer file (32k pieces, compiled character map) and
// encoding a 1,000-character sentence. The reference rows carry the ratio reference / ours
// (above 1: ours is faster).
//
//   build/bench/tokenizer_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "grammar/tokenizer.h"

namespace {

using sorvane::grammar::Tokenizer;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kFile = std::filesystem::path(SORVANE_TOKENIZER_FIXTURES) / "t5_unigram.json";

// Prose of exactly 1,000 characters with the accents, digits and punctuation of real text.
std::string sentence() {
  const std::string base =
      "Fix the grammar: Yesterday the committee have decided, after a long and rather heated debate about "
      "the budget for 2025, that the new café near the station would not be opening before the end of "
      "the summer — which, frankly, surprised everyone who had followed the naïve plans since March. ";
  std::string text;
  std::size_t chars = 0;
  for (std::size_t i = 0; chars < 1000; i = (i + 1) % base.size()) {
    unsigned char byte = static_cast<unsigned char>(base[i]);
    if ((byte & 0xC0) != 0x80) {
      if (chars == 1000) break;
      ++chars;
    }
    text.push_back(base[i]);
  }
  // Complete a code point that the count cut after its first byte.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.pop_back(), --chars;
  return text;
}

Tokenizer load() {
  auto tokenizer = Tokenizer::load(kFile);
  if (!tokenizer) throw std::runtime_error("cannot load " + kFile.string() + ": " + tokenizer.error());
  return std::move(tokenizer).value();
}

struct Reference {
  double load_ns = 0;
  double encode_ns = 0;
  std::vector<std::uint32_t> ids;
};

// Runs the reference library once and keeps its figures for both reference rows.
const Reference& reference() {
  static const Reference figures = [] {
    auto text_file = std::filesystem::temp_directory_path() / "sorvane-tokenizer-bench.txt";
    std::ofstream(text_file, std::ios::binary) << sentence();
    std::string command = "node '" SORVANE_REFERENCE_BENCH "' '" + kFile.string() + "' '" + text_file.string() +
                          "' 20 2000";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    std::filesystem::remove(text_file);
    auto json = nlohmann::json::parse(out);
    return Reference{json["loadNs"].get<double>(), json["encodeNs"].get<double>(),
                     json["ids"].get<std::vector<std::uint32_t>>()};
  }();
  return figures;
}

template <class F>
double mean_ns(int runs, F&& run) {
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) run();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / runs;
}

void BM_TokenizerLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load());
}
BENCHMARK(BM_TokenizerLoad)->Unit(benchmark::kMillisecond);

void BM_TokenizerLoadReference(benchmark::State& state) {
  const Reference& figures = reference();
  double ours = mean_ns(20, [] { benchmark::DoNotOptimize(load()); });
  for (auto _ : state) state.SetIterationTime(figures.load_ns * 1e-9);
  state.counters["reference_over_ours"] = figures.load_ns / ours;
}
BENCHMARK(BM_TokenizerLoadReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TokenizerEncode1000(benchmark::State& state) {
  Tokenizer tokenizer = load();
  std::string text = sentence();
  for (auto _ : state) benchmark::DoNotOptimize(tokenizer.encode(text));
}
BENCHMARK(BM_TokenizerEncode1000)->Unit(benchmark::kMicrosecond);

void BM_TokenizerEncode1000Reference(benchmark::State& state) {
  const Reference& figures = reference();
  Tokenizer tokenizer = load();
  std::string text = sentence();
  if (*tokenizer.encode(text) != figures.ids) state.SkipWithError("the reference encodes the sentence differently");
  double ours = mean_ns(2000, [&] { benchmark::DoNotOptimize(tokenizer.encode(text)); });
  for (auto _ : state) state.SetIterationTime(figures.encode_ns * 1e-9);
  state.counters["reference_over_ours"] = figures.encode_ns / ours;
}
BENCHMARK(BM_TokenizerEncode1000Reference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
