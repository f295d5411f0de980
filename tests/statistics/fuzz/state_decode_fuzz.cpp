// Feeds arbitrary bytes to the stored-generation reader. Whatever it accepts must write back
// to the same bytes, read back to an equal record, and stay consistent as the calendar moves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "statistics/day_window.h"
#include "statistics/persisted_state.h"

using namespace sorvane::statistics;

namespace {
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "state decoding property broken: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DecodedGeneration decoded = decode_persisted_state(bytes);
  if (decoded.observed_epoch > kSafeMax) broken("observed epoch beyond the safe maximum");
  if (!decoded.state) return 0;
  const PersistedState& state = *decoded.state;
  if (decoded.observed_epoch != state.tracking_epoch) broken("observed epoch differs from the record's");

  std::string encoded = encode_persisted_state(state);
  DecodedGeneration again = decode_persisted_state(encoded);
  if (!again.state) broken("an accepted record does not decode after encoding");
  if (again.upgraded) broken("a re-encoded record claims an upgrade");
  if (!persisted_state_equals(*again.state, state)) broken("re-decoded record differs");
  if (encode_persisted_state(*again.state) != encoded) broken("encoding is not stable");

  // Moving the window to any later-or-earlier day keeps an accepted record consistent.
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < size && i < 16; ++i) seed = seed * 31 + data[i];
  CalendarDate today = add_days(CalendarDate{std::chrono::year(2026), std::chrono::month(1), std::chrono::day(1)},
                                static_cast<std::int64_t>(seed % 4000) - 2000);
  PersistedState moved = state;
  if (!advance_statistics_day(moved, today)) broken("advancing a consistent record failed");
  if (!update_window_bests(moved)) broken("window bests of a consistent record failed");
  // Recording activity always leaves a latest day behind (today's entry) before it unlocks.
  if (!moved.latest_observed_day) moved.latest_observed_day = statistics_day_key(today);
  unlock_reached_trophies(moved, statistics_day_key(today));
  if (!check_statistics_state(moved)) broken("a moved record breaks the rules");
  (void)build_statistics_snapshot(moved, today);
  return 0;
}
