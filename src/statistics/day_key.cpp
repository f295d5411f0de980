#include "statistics/day_key.h"

#include <cstdio>

namespace sorvane::statistics {

std::string statistics_day_key(CalendarDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<CalendarDate> read_day_key(std::string_view text) {
  // Formatting a parsed date gives back exactly four, two and two digits with two hyphens, so
  // only that shape can round-trip.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = digits(0, 4);
  auto month = digits(5, 2);
  auto day = digits(8, 2);
  if (!year || !month || !day) return std::nullopt;
  CalendarDate date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                    std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return date;
}

Result<CalendarDate, StatisticsError> parse_statistics_day_key(std::string_view text) {
  if (auto date = read_day_key(text)) return *date;
  return fail(StatisticsError::of(StatisticsErrorCode::CorruptState));
}

}  // namespace sorvane::statistics
