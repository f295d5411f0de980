#include "statistics/statistics_service.h"

#include <array>

#include "base/hex.h"
#include "base/json_record.h"

namespace sorvane::statistics {
namespace {

StatisticsError error_of(StatisticsErrorCode code) { return StatisticsError::of(code); }

// ---- the steps every command shares ------------------------------------------------------

// The service lock with its store, the store's state lock, and the loaded record.
struct LockedStatistics {
  OpenedStatistics opened;
  StoreGuard guard;
  StatisticsStore& store() { return *opened.store; }
  StoreState& state() { return *guard; }
};

Result<LockedStatistics, StatisticsError> lock_state(OpenedStatistics opened) {
  auto guard = TRY(lock_statistics_service(*opened.store));
  return LockedStatistics{std::move(opened), std::move(guard)};
}

Result<LockedStatistics, StatisticsError> lock_statistics(StatisticsService& service) {
  auto opened = TRY(open_statistics_service(service));
  return lock_state(std::move(opened));
}

Result<void, StatisticsError> add_to(std::uint64_t& counter, std::uint64_t amount) {
  counter = TRY(safe_add(counter, amount));
  return {};
}

Result<StatisticsSnapshot, StatisticsError> commit(LockedStatistics& locked, PersistedState record,
                                                   CalendarDate today) {
  auto committed = TRY(commit_statistics_state(locked.store(), locked.state(), std::move(record), today));
  return std::move(committed.snapshot);
}

// Steps 10 to 19 of recording a batch, on a copy of the loaded record. Answers the session that
// replaces the current one once the copy is committed.
Result<WritingSession, StatisticsError> count_batch(PersistedState& record, const StoreState& state,
                                                    const RecordActivityRequest& batch, const std::string& batch_id,
                                                    CalendarDate today, std::chrono::nanoseconds now) {
  // A session continues while batches come less than the gap apart; a last activity "after
  // now" can only come from a clock that was reset, and continues the session.
  std::optional<WritingSession> session = state.session;
  if (session && session->last_activity <= now &&
      std::chrono::duration_cast<std::chrono::seconds>(now - session->last_activity).count() >= kSessionGapSeconds) {
    session.reset();
  }
  LifetimeStatistics& life = record.lifetime;
  TRY(add_to(life.authored_words, batch.authored_words));
  TRY(add_to(life.authored_graphemes, batch.authored_graphemes));

  auto in_window = TRY(today_in_day_window(record, today));
  if (in_window) {
    // A clock set far back still counts the lifetime and the session, but no day.
    DailyStatistics& day = record.days[statistics_day_key(today)];
    const bool was_qualified = day.qualified;
    TRY(add_to(day.authored_words, batch.authored_words));
    TRY(add_to(day.authored_graphemes, batch.authored_graphemes));
    day.qualified = reaches_qualifying_threshold(day.authored_words, day.authored_graphemes);
    life.max_day_words = std::max(life.max_day_words, day.authored_words);
    life.max_day_graphemes = std::max(life.max_day_graphemes, day.authored_graphemes);
    if (!was_qualified && day.qualified) {
      TRY(add_to(life.qualifying_days, 1));
    }
  }

  if (!session) {
    TRY(add_to(life.total_sessions, 1));
    session = WritingSession{};
  }
  session->words += batch.authored_words;
  session->graphemes += batch.authored_graphemes;
  session->last_activity = now;
  if (!session->qualified && reaches_qualifying_threshold(session->words, session->graphemes)) {
    session->qualified = true;
    TRY(add_to(life.qualifying_sessions, 1));
  }
  life.max_session_words = std::max(life.max_session_words, session->words);
  life.max_session_graphemes = std::max(life.max_session_graphemes, session->graphemes);

  TRY(advance_statistics_day(record, today));
  TRY(update_window_bests(record));
  unlock_reached_trophies(record, statistics_day_key(today));
  record.recent_batch_ids.push_back(batch_id);
  if (record.recent_batch_ids.size() > kMaxRecentBatchIds) {
    record.recent_batch_ids.erase(record.recent_batch_ids.begin(),
                                  record.recent_batch_ids.end() - static_cast<std::ptrdiff_t>(kMaxRecentBatchIds));
  }
  return *session;
}

}  // namespace

Result<RecordActivityRequest> read_record_activity_request(const Json& json) {
  static constexpr auto kFields = std::to_array<RecordField<RecordActivityRequest>>({
      {"batchId", &RecordActivityRequest::batch_id},
      {"authoredWords", &RecordActivityRequest::authored_words},
      {"authoredGraphemes", &RecordActivityRequest::authored_graphemes},
      {"trackingEpoch", &RecordActivityRequest::tracking_epoch},
  });
  return read_record(json, kFields, {.unknown = UnknownKeys::Refuse, .order = FieldOrder::PresenceFirst});
}

std::optional<std::string> canonical_batch_id(std::string_view text) {
  // The braced and the urn:uuid: forms wrap the hyphenated form only.
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
    if (text.size() != 36) return std::nullopt;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen_place != (text[i] == '-')) return std::nullopt;
      if (!hyphen_place) digits.push_back(text[i]);
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int v = hex_value(digits[i]);
    if (v < 0) return std::nullopt;
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(kLowerHexDigits[v]);
  }
  return out;
}

Result<OpenedStatistics, StatisticsError> open_statistics_service(StatisticsService& service) {
  if (const auto* error = std::get_if<StatisticsError>(&service.root())) return fail(*error);
  auto locked = service.store_slot().lock();
  if (locked.poisoned) return fail(error_of(StatisticsErrorCode::Poisoned));
  std::shared_ptr<StatisticsStore>& slot = *locked.guard;
  if (!slot) {
    slot = TRY(open_statistics_store(std::get<std::filesystem::path>(service.root()), service.options()));
  }
  StatisticsStore* store = slot.get();
  return OpenedStatistics{std::move(locked.guard), store};
}

Result<StatisticsSnapshot, StatisticsError> statistics_export_document(StatisticsService& service) {
  auto locked = TRY(lock_statistics(service));
  auto loaded = TRY(loaded_statistics_state(locked.state()));
  CalendarDate today = locked.store().clock().current_day();
  PersistedState advanced = loaded;
  TRY(advance_statistics_day(advanced, today));
  if (advanced == loaded && !locked.state().needs_rewrite) return build_statistics_snapshot(loaded, today);
  return commit(locked, std::move(advanced), today);
}

Result<StatisticsSnapshot, StatisticsError> statistics_record_activity(StatisticsService& service,
                                                                       const RecordActivityRequest& batch) {
  auto opened = TRY(open_statistics_service(service));
  if (batch.authored_words == 0 && batch.authored_graphemes == 0) return fail(error_of(StatisticsErrorCode::EmptyBatch));
  if (batch.authored_words > kMaxBatchWords || batch.authored_graphemes > kMaxBatchGraphemes) {
    return fail(error_of(StatisticsErrorCode::BatchLimitExceeded));
  }
  if (batch.authored_graphemes < batch.authored_words) {
    return fail(error_of(StatisticsErrorCode::ImpossibleActivityDelta));
  }
  std::optional<std::string> batch_id = canonical_batch_id(batch.batch_id);
  if (!batch_id) return fail(error_of(StatisticsErrorCode::InvalidBatchId));

  auto locked = TRY(lock_state(std::move(opened)));
  auto loaded = TRY(loaded_statistics_state(locked.state()));
  if (batch.tracking_epoch != loaded.tracking_epoch) {
    return fail(StatisticsError::stale_tracking_epoch(loaded.tracking_epoch, batch.tracking_epoch));
  }
  if (!loaded.preferences.enabled) return fail(error_of(StatisticsErrorCode::TrackingDisabled));
  const StatisticsClock& clock = locked.store().clock();
  // A batch whose answer was lost is sent again with the same id: count it once.
  if (is_recent_batch_id(loaded, *batch_id)) return build_statistics_snapshot(loaded, clock.current_day());

  CalendarDate today = clock.current_day();
  std::chrono::nanoseconds now = clock.elapsed();
  PersistedState record = std::move(loaded);
  auto session = TRY(count_batch(record, locked.state(), batch, *batch_id, today, now));
  auto snapshot = TRY(commit(locked, std::move(record), today));
  locked.state().session = session;
  return snapshot;
}

Result<StatisticsSnapshot, StatisticsError> statistics_change_preferences(StatisticsService& service,
                                                                          const StatisticsPreferences& request) {
  auto locked = TRY(lock_statistics(service));
  auto loaded = TRY(loaded_statistics_state(locked.state()));
  CalendarDate today = locked.store().clock().current_day();
  if (loaded.preferences == request) return build_statistics_snapshot(loaded, today);
  PersistedState record = std::move(loaded);
  if (request.enabled) record.has_been_enabled = true;
  record.preferences = request;
  TRY(advance_statistics_day(record, today));
  auto snapshot = TRY(commit(locked, std::move(record), today));
  // Tracking that resumes later begins a new session.
  if (!request.enabled) locked.state().session.reset();
  return snapshot;
}

Result<StatisticsSnapshot, StatisticsError> statistics_reset_state(StatisticsService& service) {
  auto locked = TRY(lock_statistics(service));
  return replace_statistics_state(locked.store(), locked.state(), fresh_statistics_state(),
                                  error_of(StatisticsErrorCode::CorruptState));
}

Result<StatisticsSnapshot, StatisticsError> statistics_import_document(StatisticsService& service,
                                                                       const ExportDocument& document) {
  auto opened = TRY(open_statistics_service(service));
  auto record = TRY(imported_statistics_state(document, opened.store->clock().current_day()));
  auto locked = TRY(lock_state(std::move(opened)));
  return replace_statistics_state(locked.store(), locked.state(), std::move(record),
                                  StatisticsError::import_file_invalid(kImportInconsistent));
}

PublishedArticleCount record_published_article(StatisticsService& service) {
  auto warn = [](const StatisticsError& error) {
    return PublishedArticleCount{false, kArticleCountWarning + statistics_error_message(error)};
  };
  auto locked = lock_statistics(service);
  if (!locked) return warn(locked.error());
  auto loaded = loaded_statistics_state(locked->state());
  if (!loaded) return warn(loaded.error());
  if (!loaded->preferences.enabled) return {};
  PersistedState record = std::move(*loaded);
  if (auto r = add_to(record.lifetime.medium_articles_pushed, 1); !r) return warn(r.error());
  CalendarDate today = locked->store().clock().current_day();
  if (auto r = advance_statistics_day(record, today); !r) return warn(r.error());
  auto committed = commit_statistics_state(locked->store(), locked->state(), std::move(record), today);
  if (!committed) return warn(committed.error());
  PublishedArticleCount out{true, std::nullopt};
  if (committed->durability_warning) {
    out.statistics_warning = kArticleDurabilityWarning + statistics_error_message(*committed->durability_warning);
  }
  return out;
}

}  // namespace sorvane::statistics
