// The shell's speed: start-up to the first answered command, and bridge round trips.
//
// Run under a display (xvfb-run -a build/bench/shell_bench). The start-up figure is measured
// in process, from creating the shell to the page's first command answered; it includes GTK
// and WebKit starting the web process and loading the packed page, not the exec itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "git/git_state.h"
#include "main/app.h"
#include "main/authorized_paths.h"
#include "shell/embedded_assets.h"
#include "shell/page_json.h"
#include "shell/shell_harness.h"
#include "support/temp_home.h"

namespace {

using namespace sorvane;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_answered{false};

// The real dispatcher; the first settled reply is noted.
bool noting_handler(Request request, AppContext& app, StateRegistry& registry) {
  Responder original = request.responder;
  request.responder = Responder([original](bool ok, const OrderedJson& value) {
    if (ok) original.resolve(value); else original.reject(value);
    g_answered = true;
  });
  return invoke_handler(std::move(request), app, registry);
}

void BM_StartToFirstCommandAnswered(benchmark::State& state) {
  testing::start_gtk();
  for (auto _ : state) {
    testing::TempHome home;
    g_answered = false;
    auto start = Clock::now();
    shell::ShellOptions options;
    options.assets = &shell::embedded_assets();
    shell::GtkShell shell(options);
    shell.add_plugin(ShellPlugin::Dialog);
    shell.add_plugin(ShellPlugin::Opener);
    shell.registry().manage(std::make_unique<AuthorizedPaths>());
    shell.registry().manage(std::make_unique<git::GitState>());
    shell.set_invoke_handler(noting_handler);
    shell.set_setup(setup_app_state);
    if (!shell.open(build_context())) {
      state.SkipWithError("the shell did not open");
      return;
    }
    // The page's own start-up calls commands; when it makes none, one call after load counts.
    bool asked = false;
    testing::spin_until([&] {
      if (!asked && !webkit_web_view_is_loading(shell.web_view())) {
        webkit_web_view_evaluate_javascript(shell.web_view(), "window.__SORVANE__ && window.__SORVANE__.invoke('statistics_get')",
                                            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        asked = true;
      }
      return g_answered.load();
    });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    gtk_widget_destroy(GTK_WIDGET(shell.window()));
    testing::spin_for(std::chrono::milliseconds(50));
  }
}
BENCHMARK(BM_StartToFirstCommandAnswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

const std::string& big_reply() {
  static const std::string text = [] {
    std::string out(8u << 20, 'A');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    return out;
  }();
  return text;
}

bool bench_commands(Request request, AppContext& app, StateRegistry& registry) {
  if (request.cmd == "echo") {
    request.responder.resolve(OrderedJson(request.args));
    return true;
  }
  if (request.cmd == "length") {
    request.responder.resolve(OrderedJson(request.args.value("content", std::string()).size()));
    return true;
  }
  if (request.cmd == "big") {
    request.responder.resolve(OrderedJson(big_reply()));
    return true;
  }
  return false;
}

testing::TestAssets& bench_page() {
  static testing::TestAssets assets(
      std::vector<testing::PageFile>{{"/index.html", "<!doctype html><title>bench</title><p>bench</p>"}});
  return assets;
}

// Times `count` sequential calls in the page; reports the median as the iteration time.
void measure_round_trips(benchmark::State& state, const std::string& cmd, const std::string& args, int count) {
  testing::start_gtk();
  testing::TempHome home;
  testing::OpenShell open(bench_page().table(), bench_commands);
  for (auto _ : state) {
    Json result = open.run("const times = []; for (let i = 0; i < " + std::to_string(count) +
                           "; i++) { const start = performance.now(); const answer = await window.__SORVANE__.invoke('" +
                           cmd + "', " + args +
                           "); times.push(performance.now() - start); if (answer === undefined) throw new Error('no answer'); }"
                           "times.sort((a, b) => a - b);"
                           "return {p50: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)],"
                           " mean: times.reduce((a, b) => a + b, 0) / times.length};");
    if (!result.contains("p50")) {
      state.SkipWithError(result.dump().c_str());
      return;
    }
    state.SetIterationTime(result["p50"].get<double>() / 1000.0);
    state.counters["p99_ms"] = result["p99"].get<double>();
    state.counters["mean_ms"] = result["mean"].get<double>();
  }
}

void BM_BridgeRoundTripSmallJson(benchmark::State& state) {
  measure_round_trips(state, "echo", R"({path: '/home/writer/Sorvane/notes.md', relPath: 'notes.md', limit: 200})", 2000);
}
BENCHMARK(BM_BridgeRoundTripSmallJson)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_BridgeRoundTrip8MiBBase64Reply(benchmark::State& state) {
  measure_round_trips(state, "big", "{}", 20);
}
BENCHMARK(BM_BridgeRoundTrip8MiBBase64Reply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A save's way in: a 1 MiB document as the argument, a small answer.
void BM_BridgeRoundTrip1MiBArgument(benchmark::State& state) {
  measure_round_trips(state, "length",
                      "{content: 'Words of a long document, written one after another. \\u00e9\\n'.repeat(17000)}", 30);
}
BENCHMARK(BM_BridgeRoundTrip1MiBArgument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The page's message read on the GTK thread: our reader beside the JSON library's.
const std::string& megabyte_message() {
  static const std::string text = [] {
    std::string content;
    while (content.size() < (1u << 20)) content += "Words of a long document, ünïcødé, \"quoted\".\n";
    return Json{{"kind", "invoke"}, {"id", 7}, {"cmd", "save_markdown"}, {"args", {{"name", "a.md"}, {"content", content}}}}
        .dump();
  }();
  return text;
}

void BM_ReadPageMessage1MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(shell::read_page_json(megabyte_message()));
  state.SetBytesProcessed(state.iterations() * megabyte_message().size());
}
BENCHMARK(BM_ReadPageMessage1MiB)->Unit(benchmark::kMillisecond);

void BM_JsonLibraryParse1MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(megabyte_message()));
  state.SetBytesProcessed(state.iterations() * megabyte_message().size());
}
BENCHMARK(BM_JsonLibraryParse1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
