// The managed statistics service: where the store lives, the store once it is open, and the
// operations of the statistics commands and of publishing's article count.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/poisonable_mutex.h"
#include "base/strict_json.h"
#include "statistics/export_document.h"
#include "statistics/statistics_error.h"
#include "statistics/statistics_store.h"

namespace sorvane::statistics {

/// Registered once at start. `root` is the statistics folder, or the error every statistics
/// command answers when the data folder could not be resolved. The store is opened by the
/// first statistics command and held, behind the service lock, to the end of the run.
class StatisticsService {
 public:
  explicit StatisticsService(std::variant<std::filesystem::path, StatisticsError> root,
                             StatisticsOpenOptions options = {})
      : root_(std::move(root)), options_(std::move(options)) {}

  const std::variant<std::filesystem::path, StatisticsError>& root() const { return root_; }
  const StatisticsOpenOptions& options() const { return options_; }
  PoisonableMutex<std::shared_ptr<StatisticsStore>>& store_slot() { return store_; }

 private:
  std::variant<std::filesystem::path, StatisticsError> root_;
  StatisticsOpenOptions options_;
  PoisonableMutex<std::shared_ptr<StatisticsStore>> store_;
};

/// The service lock held with its open store. Take the store's state lock next
/// (`lock_statistics_service`); release in the opposite order.
struct OpenedStatistics {
  PoisonableMutex<std::shared_ptr<StatisticsStore>>::Guard service;
  StatisticsStore* store;
};

/// Answers the service's own error, or takes the service lock and opens the store if it is not
/// open yet (a failed opening is answered and not kept, so the next call tries again).
Result<OpenedStatistics, StatisticsError> open_statistics_service(StatisticsService& service);

/// One batch of authored text from the page.
struct RecordActivityRequest {
  std::string batch_id;
  std::uint64_t authored_words = 0;
  std::uint64_t authored_graphemes = 0;
  std::uint64_t tracking_epoch = 0;
};

inline constexpr std::uint64_t kMaxBatchWords = 5000;
inline constexpr std::uint64_t kMaxBatchGraphemes = 50000;
/// A gap of this many whole seconds between batches begins a new session.
inline constexpr std::int64_t kSessionGapSeconds = 1800;
/// The sentence publishing puts before the error when the article could not be counted.
inline constexpr const char* kArticleCountWarning = "Article created, but its statistics count could not be saved: ";
/// The sentence publishing puts before the error when the count was written but the folder
/// could not be flushed, so it may not survive a crash.
inline constexpr const char* kArticleDurabilityWarning =
    "Article created and counted, but crash durability could not be verified: ";

/// Strict reader of the activity request: every key required, no other key, whole
/// non-negative numbers. The error is the cause for the argument error. The other request,
/// the preferences, is read by `read_statistics_preferences` (statistics/persisted_state.h).
Result<RecordActivityRequest> read_record_activity_request(const Json& json);

/// The lower-case hyphenated form of a UUID written in any of its four standard forms (32 hex
/// digits, hyphenated, in braces, or after "urn:uuid:"), or none.
std::optional<std::string> canonical_batch_id(std::string_view text);

/// The current snapshot, with the day window brought up to today (written only when that
/// changed the record or it still needs its first rewrite after an upgrade).
Result<StatisticsSnapshot, StatisticsError> statistics_export_document(StatisticsService& service);
/// Counts one batch into the day, the session and the lifetime totals.
Result<StatisticsSnapshot, StatisticsError> statistics_record_activity(StatisticsService& service,
                                                                       const RecordActivityRequest& request);
Result<StatisticsSnapshot, StatisticsError> statistics_change_preferences(StatisticsService& service,
                                                                         const StatisticsPreferences& request);
/// Replaces everything with a fresh record under a new tracking epoch; works also when the
/// stored state failed to load.
Result<StatisticsSnapshot, StatisticsError> statistics_reset_state(StatisticsService& service);

/// Replaces everything with what an export document holds (its unlocks exactly, the days of the
/// 90 ending on its latest date) under a new tracking epoch; works also when the stored state
/// failed to load. Nothing changes when it fails.
Result<StatisticsSnapshot, StatisticsError> statistics_import_document(StatisticsService& service,
                                                                       const ExportDocument& document);

/// What publishing learns after counting a created article.
struct PublishedArticleCount {
  bool statistics_recorded = false;
  /// kArticleCountWarning (not counted) or kArticleDurabilityWarning (counted) and the error's
  /// sentence, or none.
  std::optional<std::string> statistics_warning;
};
/// Counts one published article when tracking is on. Never fails: a problem becomes the warning.
/// A count that is stored but whose durability could not be confirmed is recorded with a warning.
PublishedArticleCount record_published_article(StatisticsService& service);

}  // namespace sorvane::statistics
