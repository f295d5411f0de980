// The document library's listing and the durable save of a document, on the real disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "support/fake_app.h"
#include "support/temp_home.h"

namespace {
using namespace sorvane;

// list_docs of a library holding 2,000 documents, warm (the listing is read again each time).
void BM_ListDocs2000(benchmark::State& state) {
  testing::TempHome home;
  auto library = home.path() / "Sorvane";
  std::filesystem::create_directories(library);
  for (int i = 0; i < 2000; ++i) std::ofstream(library / ("document-" + std::to_string(i) + ".md")) << "# Doc\n";
  testing::HeadlessApp app;
  for (auto _ : state) {
    auto listing = app.call("list_docs");
    if (!listing.ok || listing.value["docs"].size() != 2000) state.SkipWithError("listing failed");
  }
}
BENCHMARK(BM_ListDocs2000)->Unit(benchmark::kMillisecond);

// save_markdown_to of a 1 MiB document: temporary file, fsync, rename, fsync of the folder.
void BM_SaveMarkdownTo1MiB(benchmark::State& state) {
  testing::TempHome home;
  testing::HeadlessApp app;
  auto created = app.call("new_doc", {{"name", "big.md"}, {"content", ""}});
  std::string path = created.value["path"];
  Json args = {{"path", path}, {"content", std::string(1 << 20, 'x')}};
  for (auto _ : state) {
    if (!app.call("save_markdown_to", args).ok) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_SaveMarkdownTo1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
