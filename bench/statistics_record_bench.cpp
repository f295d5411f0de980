// statistics_record against a full-size state on the real disk, beside the physical floor:
// the same bytes written with one fsync. Reports p50 and p99 per call.
//
//   build/bench/statistics_record_bench --benchmark_min_time=2s
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "statistics/store_support.h"

namespace {

using namespace sorvane::statistics;
using namespace sorvane::statistics::testing;
using Clock = std::chrono::steady_clock;

// The largest state the rules allow in practice: 90 qualified days, every window best, the
// trophies those numbers unlock and 256 remembered batch ids.
PersistedState full_state() {
  PersistedState s = fresh_statistics_state();
  s.has_been_enabled = true;
  s.preferences = {true, true};
  const CalendarDate latest = date(2026, 5, 10);
  s.latest_observed_day = statistics_day_key(latest);
  for (int i = 0; i < 90; ++i) s.days[statistics_day_key(add_days(latest, -i))] = {4000, 40000, true};
  auto& l = s.lifetime;
  l.authored_words = 4000000;
  l.authored_graphemes = 40000000;
  l.qualifying_days = 500;
  l.qualifying_sessions = 900;
  l.total_sessions = 1000;
  l.max_session_words = 5000;
  l.max_session_graphemes = 50000;
  l.max_day_words = 4000;
  l.max_day_graphemes = 40000;
  (void)update_window_bests(s);
  unlock_reached_trophies(s, statistics_day_key(latest));
  for (int i = 0; i < 256; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "eeeeeeee-0000-4000-8000-%012d", i);
    s.recent_batch_ids.push_back(id);
  }
  return s;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros, std::size_t bytes) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_StatisticsRecord(benchmark::State& state) {
  ScratchFolder scratch;
  auto folder = scratch / "statistics";
  std::filesystem::create_directories(folder);
  PersistedState seed = full_state();
  if (auto checked = check_statistics_state(seed); !checked) {
    state.SkipWithError(statistics_error_message(checked.error()).c_str());
    return;
  }
  const std::size_t bytes = encode_persisted_state(seed).size();
  write_file(folder / kSlotAFile, encode_persisted_state(seed));
  auto readings = std::make_shared<ClockReadings>();
  StatisticsService service(folder, test_options(readings));
  std::vector<double> micros;
  std::uint64_t n = 0;
  for (auto _ : state) {
    char id[40];
    std::snprintf(id, sizeof id, "ffffffff-0000-4000-8000-%012llu", static_cast<unsigned long long>(n++));
    readings->elapsed += std::chrono::seconds(5);
    auto start = Clock::now();
    auto answer = statistics_record_activity(service, {id, 3, 15, 0});
    auto took = std::chrono::duration<double>(Clock::now() - start);
    if (!answer) {
      state.SkipWithError(statistics_error_message(answer.error()).c_str());
      return;
    }
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  report_percentiles(state, micros, bytes);
}
BENCHMARK(BM_StatisticsRecord)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The floor: the same number of bytes written over one file with a single fsync.
void BM_OneFsyncWrite(benchmark::State& state) {
  ScratchFolder scratch;
  const std::string bytes = encode_persisted_state(full_state());
  const auto path = scratch / "plain.json";
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    auto took = std::chrono::duration<double>(Clock::now() - start);
    if (!ok) {
      state.SkipWithError("plain write failed");
      return;
    }
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  report_percentiles(state, micros, bytes.size());
}
BENCHMARK(BM_OneFsyncWrite)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
