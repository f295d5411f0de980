// Keeping a 50 MiB pasted image beside a document and reading a 10 MiB local image, each with
// the Base64 step that carries it across the bridge.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/base64.h"
#include "base/selected_path.h"
#include "main/images.h"
#include "support/fs_helpers.h"

namespace {
using namespace sorvane;
namespace stdfs = std::filesystem;

struct Folder {
  Folder() {
    std::string pattern = (stdfs::temp_directory_path() / "sorvane-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    testing::write_file(root / "doc.md", "# doc");
    auto handles = open_selected_file((root / "doc.md").string(), fs::FileAccess::Read);
    (void)authorize_selected_path(registry, (root / "doc.md").string(), handles->file.get(), handles->folder.get());
  }
  ~Folder() { stdfs::remove_all(root); }
  stdfs::path root;
  AuthorizedPaths registry;
};

void BM_SaveLocalImage50MiB(benchmark::State& state) {
  Folder folder;
  std::string encoded = base64_encode(std::string(50u << 20, '\x42'));
  for (auto _ : state) {
    auto bytes = base64_decode(encoded);
    auto stored = images::save_local_image(folder.registry, folder.root.string(), "paste.png", *bytes);
    if (!stored) state.SkipWithError(stored.error().c_str());
    state.PauseTiming();
    stdfs::remove_all(folder.root / "assets");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * (50 << 20));
}
BENCHMARK(BM_SaveLocalImage50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLocalImage10MiB(benchmark::State& state) {
  Folder folder;
  testing::write_file(folder.root / "photo.jpg", std::string(10u << 20, '\x17'));
  for (auto _ : state) {
    auto bytes = images::read_local_image(folder.registry, "photo.jpg", folder.root.string());
    benchmark::DoNotOptimize(base64_encode(*bytes));
  }
  state.SetBytesProcessed(state.iterations() * (10 << 20));
}
BENCHMARK(BM_ReadLocalImage10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
