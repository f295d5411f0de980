// The explorer's folder tree on the real disk, warm.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "support/fake_app.h"
#include "support/temp_home.h"

namespace {
using namespace sorvane;

void touch(const std::filesystem::path& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); }

void open_folder(testing::HeadlessApp& app, const std::filesystem::path& root) {
  app.app.dialogs_.push_answer(root.string());
  app.call("workspace_pick");
}

// 6,000 files spread over 12 nested levels, every level expanded: 500 files a level.
void BM_Tree6000FilesTwelveLevels(benchmark::State& state) {
  testing::TempHome home;
  auto level = home.path() / "work";
  Json expanded = Json::array();
  std::string rel;
  for (int depth = 0; depth < 12; ++depth) {
    std::filesystem::create_directories(level);
    for (int i = 0; i < 500; ++i) touch(level / ("note-" + std::to_string(i) + ".md"));
    level /= "level";
    rel += depth ? "/level" : "level";
    expanded.push_back(rel);
  }
  testing::HeadlessApp app;
  open_folder(app, home.path() / "work");
  Json args = {{"expanded", expanded}};
  for (auto _ : state) {
    auto tree = app.call("workspace_tree", args);
    if (!tree.ok || tree.value["entries"].size() != 5000) state.SkipWithError("unexpected tree");
  }
}
BENCHMARK(BM_Tree6000FilesTwelveLevels)->Unit(benchmark::kMillisecond);

// A collapsed root of 100,000 files: every name is listed and sorted, 5,000 are answered.
void BM_TreeCollapsedRoot100000(benchmark::State& state) {
  testing::TempHome home;
  auto root = home.path() / "work";
  std::filesystem::create_directories(root);
  for (int i = 0; i < 100000; ++i) touch(root / ("File-" + std::to_string(i) + ".md"));
  testing::HeadlessApp app;
  open_folder(app, root);
  Json args = {{"expanded", Json::array()}};
  for (auto _ : state) {
    auto tree = app.call("workspace_tree", args);
    if (!tree.ok || !tree.value["truncated"].get<bool>()) state.SkipWithError("unexpected tree");
  }
}
BENCHMARK(BM_TreeCollapsedRoot100000)->Unit(benchmark::kMillisecond);

}  // namespace
