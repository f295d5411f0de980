// The shell's speed: start-up to the first answered command, bridge round trips, and how long
// the window's event loop stalls while a 20,000-object clone streams its progress events.
//
// Run under a display (xvfb-run -a build/bench/shell_bench). The start-up figure is measured
// in process, from creating the shell to the page's first command answered; it includes GTK
// and WebKit starting the web process and loading the packed page, not the exec itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include <thread>

#include "git/clone.h"
#include "git/git_fixture.h"
#include "git/git_state.h"
#include "git/remote_credentials.h"
#include "peers/git_peers.h"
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

// A clone of 20,000 objects over the loopback HTTPS server, run as a command whose every
// transfer report becomes a "git-clone-progress" event to a page that counts them, as the
// clone dialog does. The GTK loop is sampled every millisecond meanwhile: the longest gap
// between two samples is the worst the window was unresponsive.
struct TwentyThousandObjects {
  testing::GitSandbox sandbox;
  testing::GitHttpsPeer peer;
  TwentyThousandObjects() {
    // One commit of 19,900 files in 100 folders: 19,900 blobs, 101 trees and the commit.
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    for (int f = 0; f < 19900; ++f) {
      files.push_back({"d" + std::to_string(f % 100) + "/f" + std::to_string(f) + ".md",
                       "file " + std::to_string(f) + "\n"});
    }
    auto source = sandbox.repo("source");
    testing::import_commits(source, {{"twenty thousand", files}});
    testing::run_git(source, {"reset", "-q", "--hard", "main"});
    testing::publish_bare(peer.repos(), "big.git", source);
    credentials.endpoints.ca_bundle = peer.ca();
  }
  git::GitCredentials credentials;
};

TwentyThousandObjects* g_clone_source = nullptr;
std::atomic<int> g_clone_round{0};

bool clone_commands(Request request, AppContext& app, StateRegistry&) {
  if (request.cmd != "clone") return false;
  std::thread([request = std::move(request), &app]() mutable {
    auto target = g_clone_source->sandbox.work() / ("clone-" + std::to_string(g_clone_round++));
    std::atomic<bool> cancel{false};
    std::uint64_t events = 0;
    auto cloned = git::clone_repository(g_clone_source->credentials, g_clone_source->peer.url("big.git"), target, cancel,
                                        [&](const git::CloneProgress& progress) {
                                          ++events;
                                          (void)app.events().emit(git::kCloneProgressEvent, git::to_json(progress));
                                        });
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    if (cloned) request.responder.resolve(OrderedJson(events));
    else request.responder.reject(OrderedJson(cloned.error()));
  }).detach();
  return true;
}

struct LoopSampler {
  Clock::time_point last = Clock::now();
  double worst_ms = 0;
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopSampler*>(data);
    auto now = Clock::now();
    self->worst_ms = std::max(self->worst_ms, std::chrono::duration<double, std::milli>(now - self->last).count());
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
};

void BM_Clone20000ObjectsLongestLoopStall(benchmark::State& state) {
  testing::start_gtk();
  static TwentyThousandObjects source;
  g_clone_source = &source;
  testing::TempHome home;
  testing::OpenShell open(bench_page().table(), clone_commands);
  for (auto _ : state) {
    LoopSampler sampler;
    guint source_id = g_timeout_add(1, &LoopSampler::tick, &sampler);
    auto start = Clock::now();
    Json result = open.run(
        "let seen = 0; let worst = 0; let last = performance.now();"
        "const stop = await window.__SORVANE__.listen('git-clone-progress', () => { seen++; });"
        "const timer = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 5);"
        "const sent = await window.__SORVANE__.invoke('clone', {});"
        "await new Promise((r) => setTimeout(r, 200)); clearInterval(timer); if (typeof stop === 'function') stop();"
        "return {sent, seen, pageWorst: worst};");
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    g_source_remove(source_id);
    if (!result.contains("sent")) {
      state.SkipWithError(result.dump().c_str());
      return;
    }
    state.SetIterationTime(elapsed);
    state.counters["loop_worst_ms"] = sampler.worst_ms;
    state.counters["page_worst_ms"] = result["pageWorst"].get<double>();
    state.counters["events"] = result["sent"].get<double>();
    state.counters["events_seen"] = result["seen"].get<double>();
  }
}
BENCHMARK(BM_Clone20000ObjectsLongestLoopStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
