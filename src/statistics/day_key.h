// Local calendar days as the statistics write them: "2026-03-07", and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "statistics/statistics_error.h"

namespace sorvane::statistics {

/// A calendar date without a time or a zone.
using CalendarDate = std::chrono::year_month_day;

/// The day key of a date: four-digit year, two-digit month and day, zero-padded.
std::string statistics_day_key(CalendarDate date);

/// The date of a day key, or none when the text is not exactly a day key (a missing leading
/// zero, a date that does not exist, any character more or less).
std::optional<CalendarDate> read_day_key(std::string_view text);

/// The same, with the error the statistics answer for a broken day key (`corruptState`).
Result<CalendarDate, StatisticsError> parse_statistics_day_key(std::string_view text);

/// Days since a fixed epoch, so that consecutive dates differ by one.
inline std::int64_t day_number(CalendarDate date) {
  return std::chrono::sys_days(date).time_since_epoch().count();
}

/// The date `days` after `date` (negative: before).
inline CalendarDate add_days(CalendarDate date, std::int64_t days) {
  return CalendarDate(std::chrono::sys_days(date) + std::chrono::days(days));
}

}  // namespace sorvane::statistics
