// Small records for the statistics tests, built in code.
#pragma once

#include "statistics/persisted_state.h"

namespace sorvane::statistics::testing {

inline CalendarDate date(int y, unsigned m, unsigned d) {
  return CalendarDate{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

/// A consistent record with a few days, unlocks and batch ids (latest day 2026-05-10).
inline PersistedState sample_state() {
  PersistedState s = fresh_statistics_state();
  s.generation = 12;
  s.tracking_epoch = 3;
  s.has_been_enabled = true;
  s.preferences = {true, true};
  s.latest_observed_day = "2026-05-10";
  s.days["2026-05-08"] = {30, 200, true};
  s.days["2026-05-09"] = {10, 60, false};
  s.days["2026-05-10"] = {40, 180, true};
  auto& l = s.lifetime;
  l.authored_words = 2600;
  l.authored_graphemes = 15000;
  l.qualifying_sessions = 5;
  l.qualifying_days = 4;
  l.total_sessions = 9;
  l.medium_articles_pushed = 2;
  l.max_session_words = 120;
  l.max_session_graphemes = 700;
  l.max_day_words = 300;
  l.max_day_graphemes = 1500;
  for (auto& [key, best] : l.max_qualifying_days_in_window) best = 2;
  l.max_qualifying_days_in_window["90"] = 3;
  s.unlocked["write.first_spark"] = "2026-05-01";
  s.unlocked["volume.hundred"] = "2026-05-10";
  s.recent_batch_ids = {"0b7c1b52-8a53-4c8e-9f0e-6c1c2f1f8a10", "5d41402a-bc4b-2a76-b971-9d911017c592"};
  return s;
}

}  // namespace sorvane::statistics::testing
