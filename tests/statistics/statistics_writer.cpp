// A separate process that owns a statistics folder, for the tests and benchmarks that kill a
// writer mid-commit or need a second process holding the lock.
//
//   statistics_writer hold FOLDER          opens the store, prints "ready", holds it until stdin closes
//   statistics_writer record FOLDER COUNT  records COUNT batches (1 word, 2 graphemes each)
//   statistics_writer backup FOLDER TARGET writes one backup of the store into the folder TARGET
//
// `record` reports "start W" once the store is open and "W" after every confirmed batch, W being
// the lifetime word count. Reports go out through writev so that a tracer counting the store's
// write, fsync and rename calls sees only the commits.
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "statistics/export_document.h"
#include "statistics/statistics_backup.h"
#include "statistics/statistics_service.h"

using namespace sorvane::statistics;

namespace {

void report(const std::string& line) {
  std::string text = line + "\n";
  iovec part{text.data(), text.size()};
  (void)::writev(STDOUT_FILENO, &part, 1);
}

int fail_with(const StatisticsError& error) {
  std::fprintf(stderr, "statistics_writer: %s\n", statistics_error_message(error).c_str());
  return 1;
}

std::string batch_id(unsigned pid, unsigned long n) {
  char id[48];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012lx", pid, n);
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: statistics_writer hold|record|backup FOLDER [COUNT|TARGET]\n");
    return 2;
  }
  std::string mode = argv[1];
  StatisticsService service{std::filesystem::path(argv[2])};
  auto snapshot = statistics_export_document(service);
  if (!snapshot) return fail_with(snapshot.error());
  if (mode == "hold") {
    report("ready");
    char ignored;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return 0;
  }
  if (mode == "backup" && argc >= 4) {
    auto document = write_export_document(*snapshot);
    if (!document) return fail_with(document.error());
    auto path = write_backup_file(argv[3], *document, static_cast<std::int64_t>(std::time(nullptr)));
    if (!path) {
      std::fprintf(stderr, "statistics_writer: %s\n", path.error().c_str());
      return 1;
    }
    report(*path);
    return 0;
  }
  if (mode != "record" || argc < 4) return 2;
  if (!snapshot->preferences.enabled) {
    snapshot = statistics_change_preferences(service, {true, false});
    if (!snapshot) return fail_with(snapshot.error());
  }
  report("start " + std::to_string(snapshot->lifetime.authored_words));
  const unsigned pid = static_cast<unsigned>(::getpid());
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  for (unsigned long i = 0; i < count; ++i) {
    auto recorded = statistics_record_activity(service, {batch_id(pid, i), 1, 2, snapshot->tracking_epoch});
    if (!recorded) return fail_with(recorded.error());
    report(std::to_string(recorded->lifetime.authored_words));
  }
  return 0;
}
