// The crash loop shared by the tests and the benchmark: a prepared store, a writer killed at
// random moments, and the check that every opening afterwards holds every confirmed batch.
#pragma once

#include <filesystem>
#include <random>
#include <thread>

#include "statistics/statistics_service.h"
#include "statistics/writer_process.h"

namespace sorvane::statistics::testing {

/// What a fresh opening of the folder adopts, read without writing anything.
struct Reopened {
  std::uint64_t words = 0;
  bool temporary_left = false;
};

inline Result<Reopened, StatisticsError> reopen(const std::filesystem::path& folder) {
  auto store = open_statistics_store(folder);
  if (!store) return store.failure();
  auto guard = lock_statistics_service(**store);
  if (!guard) return guard.failure();
  auto state = loaded_statistics_state(**guard);
  if (!state) return state.failure();
  return Reopened{state->lifetime.authored_words, std::filesystem::exists(folder / kTemporaryFile)};
}

/// A store with tracking on and one batch counted (both slots written).
inline bool prepare_crash_store(const std::filesystem::path& folder) {
  StatisticsService service{folder};
  return statistics_change_preferences(service, {true, false}) &&
         statistics_record_activity(service, {"aaaaaaaa-0000-4000-8000-000000000001", 1, 2, 0});
}

/// Kills the writer at `kills` seeded random moments (0 to 20 ms after it opened the store);
/// after each, the store must open with every confirmed batch and at most the one in flight.
/// Answers what went wrong, or nothing.
inline std::optional<std::string> run_random_kills(const std::filesystem::path& folder, int kills, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int i = 0; i < kills; ++i) {
    WriterProcess writer({statistics_writer_path(), "record", folder.string(), "100000"});
    if (!writer.started()) return "the writer did not start";
    std::vector<std::string> lines;
    auto first = writer.read_line();
    if (!first || !first->starts_with("start ")) return "the writer did not open the store";
    lines.push_back(*first);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    writer.kill_now();
    for (auto& line : writer.drain()) lines.push_back(line);
    writer.wait();
    std::uint64_t confirmed = *last_confirmed(lines);
    auto after = reopen(folder);
    if (!after) return "kill " + std::to_string(i) + ": " + statistics_error_message(after.error());
    if (after->words != confirmed && after->words != confirmed + 1) {
      return "kill " + std::to_string(i) + ": confirmed " + std::to_string(confirmed) + " words, store has " +
             std::to_string(after->words);
    }
  }
  return std::nullopt;
}

}  // namespace sorvane::statistics::testing
