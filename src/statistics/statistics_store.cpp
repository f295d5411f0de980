#include "statistics/statistics_store.h"

#include <sys/random.h>

#include <cerrno>

namespace sorvane::statistics {
namespace {

// A uniformly random 53-bit number from the system's cryptographic source.
std::uint64_t random_epoch() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
    else if (got < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
  }
  return value & kSafeMax;
}

std::uint64_t next_epoch(std::uint64_t highest) {
  if (highest < kSafeMax) return highest + 1;
  std::uint64_t drawn = random_epoch();
  return drawn == 0 || drawn == highest ? 1 : drawn;
}

}  // namespace

Result<std::unique_ptr<StatisticsStore>, StatisticsError> open_statistics_store(const std::filesystem::path& path,
                                                                              const StatisticsOpenOptions& options) {
  std::unique_ptr<StatisticsClock> clock = options.make_clock ? options.make_clock() : system_statistics_clock();
  auto folder = TRY(StorageFolder::open(path, options.faults));
  for (const char* name : {kSlotAFile, kSlotBFile, kTemporaryFile, kLockFile}) {
    TRY(folder.check_storage_entry(name));
  }
  auto lock = TRY(folder.take_lock());
  TRY(folder.remove_storage_file(kTemporaryFile, storage_op::kRemoveInterrupted));

  SlotRead reads[2] = {folder.read_statistics_generation(GenerationSlot::A),
                       folder.read_statistics_generation(GenerationSlot::B)};
  const GenerationSlot slots[2] = {GenerationSlot::A, GenerationSlot::B};
  StoreState state;
  state.highest_epoch = std::max(reads[0].observed_epoch, reads[1].observed_epoch);
  // The newest loaded generation wins; on a tie slot B, which was written later.
  int adopted = -1;
  for (int i = 0; i < 2; ++i) {
    if (reads[i].kind != SlotRead::Kind::Loaded) continue;
    state.highest_generation = std::max(state.highest_generation, reads[i].state->generation);
    if (adopted < 0 || reads[i].state->generation >= reads[adopted].state->generation) adopted = i;
  }
  bool both_loaded = reads[0].kind == SlotRead::Kind::Loaded && reads[1].kind == SlotRead::Kind::Loaded;
  if (both_loaded && reads[0].state->generation == reads[1].state->generation &&
      !persisted_state_equals(*reads[0].state, *reads[1].state)) {
    state.load_error = StatisticsError::of(StatisticsErrorCode::CorruptState);
  } else if (adopted >= 0) {
    SlotRead& read = reads[adopted];
    state.highest_epoch = std::max(state.highest_epoch, read.state->tracking_epoch);
    state.active_slot = slots[adopted];
    state.needs_rewrite = read.upgraded;
    const SlotRead& other = reads[1 - adopted];
    if (other.kind == SlotRead::Kind::Failed && other.error->code == StatisticsErrorCode::FutureSchema) {
      state.newer_schema_error = other.error;
    }
    state.state = std::move(read.state);
  } else if (reads[0].kind == SlotRead::Kind::Missing && reads[1].kind == SlotRead::Kind::Missing) {
    state.state = fresh_statistics_state();
    state.highest_epoch = 0;
  } else {
    for (const SlotRead& read : reads) {
      if (read.kind == SlotRead::Kind::Failed && read.error->code == StatisticsErrorCode::FutureSchema) {
        state.load_error = read.error;
        break;
      }
    }
    for (const SlotRead& read : reads) {
      if (!state.load_error && read.kind == SlotRead::Kind::Failed) state.load_error = read.error;
    }
  }
  return std::make_unique<StatisticsStore>(std::move(folder), std::move(lock), std::move(clock), std::move(state));
}

Result<StoreGuard, StatisticsError> lock_statistics_service(StatisticsStore& store) {
  auto locked = store.state_lock().lock();
  if (locked.poisoned) return fail(StatisticsError::of(StatisticsErrorCode::Poisoned));
  return std::move(locked.guard);
}

Result<PersistedState, StatisticsError> loaded_statistics_state(const StoreState& state) {
  if (state.state) {
    if (state.newer_schema_error) return fail(*state.newer_schema_error);
    return *state.state;
  }
  if (state.load_error) return fail(*state.load_error);
  return fail(StatisticsError::of(StatisticsErrorCode::CorruptState));
}

Result<CommitOutcome, StatisticsError> commit_statistics_state(StatisticsStore& store, StoreState& state,
                                                               PersistedState record, CalendarDate today) {
  if (record.generation >= kSafeMax) return fail(StatisticsError::of(StatisticsErrorCode::ArithmeticOverflow));
  record.generation += 1;
  TRY(check_statistics_state(record));
  GenerationSlot target = slot_after(state.active_slot);
  auto written = TRY(store.folder().write_statistics_generation(record, target));
  CommitOutcome out{build_statistics_snapshot(record, today), written.durability_warning};
  state.highest_generation = record.generation;
  state.highest_epoch = std::max(state.highest_epoch, record.tracking_epoch);
  state.active_slot = target;
  state.needs_rewrite = false;
  state.state = std::move(record);
  return out;
}

Result<StatisticsSnapshot, StatisticsError> replace_statistics_state(StatisticsStore& store, StoreState& state,
                                                                     PersistedState record,
                                                                     const StatisticsError& fallback) {
  const std::uint64_t epoch = next_epoch(state.highest_epoch);
  const bool exhausted = state.highest_generation >= kSafeMax;
  record.tracking_epoch = epoch;
  // An exhausted generation counter starts again from 0 in both slots.
  record.generation = exhausted ? 0 : state.highest_generation + 1;
  if (!check_statistics_state(record)) return fail(fallback);

  const GenerationSlot target = slot_after(state.active_slot);
  const GenerationSlot other = target == GenerationSlot::A ? GenerationSlot::B : GenerationSlot::A;
  auto adopt = [&](GenerationSlot active) {
    state.highest_epoch = epoch;
    state.highest_generation = record.generation;
    state.needs_rewrite = false;
    state.active_slot = active;
    state.load_error.reset();
    state.newer_schema_error.reset();
    state.session.reset();
    state.state = record;
  };
  TRY(store.folder().write_statistics_generation(record, target));
  if (!exhausted) {
    // The new record already wins by generation; the second copy replaces what the other slot
    // held (perhaps a newer schema or a damaged file) so that nothing stale can come back.
    adopt(target);
    TRY(store.folder().write_statistics_generation(record, other));
  } else {
    // Until the second copy lands, the other slot's old generation (the counter's maximum) still
    // wins at an opening, so the old record stays adopted until then.
    state.highest_epoch = epoch;
    TRY(store.folder().write_statistics_generation(record, other));
    adopt(target);
  }
  return build_statistics_snapshot(record, store.clock().current_day());
}

}  // namespace sorvane::statistics
