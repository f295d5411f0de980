// Command-name lookup and the dispatch of a quick command.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "main/dispatcher.h"
#include "support/fake_app.h"

// Counts heap allocations so the lookup benchmark can show it makes none.
static std::atomic<long> g_allocations{0};
// Kept out of line: once inlined, GCC sees malloc() paired with operator delete (or new with
// free()) and warns of a mismatched pair.
__attribute__((noinline)) void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
using namespace sorvane;

// A table shaped like the program's: 80 names of 7 to 26 bytes.
const std::array<std::string_view, 80> kNames = {
    "open_external", "window_close", "window_minimize", "window_toggle_maximize", "fetch_image_bytes",
    "read_local_image", "save_local_image", "save_pdf", "save_tex", "list_docs", "open_doc", "new_doc",
    "rename_doc", "duplicate_doc", "delete_doc", "open_markdown", "save_markdown", "save_markdown_to",
    "workspace_open", "workspace_open_library", "workspace_pick", "workspace_current", "workspace_close",
    "workspace_recent", "workspace_forget", "workspace_tree", "workspace_read", "workspace_create",
    "workspace_rename", "workspace_delete", "get_token_status", "set_token", "delete_token",
    "get_publish_connections", "connect_wordpress", "connect_ghost", "disconnect_platform", "upload_image",
    "upload_svg_image", "publish_post", "statistics_get", "statistics_record", "statistics_set_preferences",
    "statistics_reset", "statistics_export", "statistics_import", "backup_get_settings",
    "backup_set_settings", "backup_pick_directory", "backup_run", "git_status", "git_init", "git_author",
    "git_commit", "git_log", "git_file_at", "git_discard", "git_pull", "git_push", "git_set_remote",
    "git_conflict_versions", "git_resolve", "git_finish_merge", "git_abort_merge", "git_accounts",
    "git_account_save", "git_account_remove", "git_check_url", "git_clone_default_parent",
    "git_pick_clone_parent", "git_clone", "git_clone_cancel", "git_ssh_status", "git_ssh_choose_key",
    "git_ssh_use_default_keys", "git_ssh_set_passphrase", "grammar_status", "grammar_download",
    "grammar_remove", "grammar_correct"};

Reply answer_null(CommandCall&) { return OrderedJson(nullptr); }
Reply echo_text(CommandCall& call) { return OrderedJson(TRY(call.text("name"))); }

std::vector<CommandSpec> make_rows() {
  std::vector<CommandSpec> rows;
  for (auto name : kNames) rows.push_back({name, CommandMode::Sync, &answer_null});
  rows.push_back({"bench_echo", CommandMode::Sync, &echo_text});
  return rows;
}

const std::vector<CommandSpec>& rows() {
  static const std::vector<CommandSpec> r = make_rows();
  return r;
}
const CommandTable& table() {
  static const std::span<const CommandSpec> groups[] = {rows()};
  static const CommandTable t(groups);
  return t;
}

void BM_CommandLookup(benchmark::State& state) {
  const CommandTable& t = table();
  std::size_t i = 0;
  long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.find(kNames[i++ % kNames.size()]));
  }
  state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}
BENCHMARK(BM_CommandLookup);

void BM_CommandLookupMiss(benchmark::State& state) {
  const CommandTable& t = table();
  for (auto _ : state) benchmark::DoNotOptimize(t.find("git_statu5"));
}
BENCHMARK(BM_CommandLookupMiss);

void BM_DispatchQuickCommand(benchmark::State& state) {
  testing::FakeAppContext app;
  StateRegistry registry;
  Dispatcher dispatcher(table(), registry, app);
  Json args = {{"name", "chapter-one.md"}};
  for (auto _ : state) {
    Request request{"bench_echo", args, WindowRef{"main"},
                    Responder([](bool ok, const OrderedJson& value) { benchmark::DoNotOptimize(ok); })};
    dispatcher.invoke(std::move(request));
  }
}
BENCHMARK(BM_DispatchQuickCommand);

}  // namespace
