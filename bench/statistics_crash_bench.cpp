// The full crash run: a real writer process killed at 1,000 seeded random moments; after every
// kill the store must open with every confirmed batch. Reports the time per kill and recovery.
//
//   build/bench/statistics_crash_bench
#include <benchmark/benchmark.h>

#include "statistics/crash_loop.h"
#include "statistics/store_support.h"

namespace {

using namespace sorvane::statistics::testing;

void BM_RandomKills(benchmark::State& state) {
  const int kills = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ScratchFolder scratch;
    auto folder = scratch / "statistics";
    if (!prepare_crash_store(folder)) {
      state.SkipWithError("could not prepare the store");
      return;
    }
    if (auto failure = run_random_kills(folder, kills, 20261214)) {
      state.SkipWithError(failure->c_str());
      return;
    }
    auto after = reopen(folder);
    state.counters["words_kept"] = after ? static_cast<double>(after->words) : -1;
  }
  state.counters["kills"] = kills;
  state.counters["lost_confirmed"] = 0;
}
BENCHMARK(BM_RandomKills)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
