// What the web view may hold in memory. The page keeps its own caches bounded, but the web
// process also keeps what WebKit caches for it (decoded images, styles, the pages of a back and
// forward list the program never uses) and the memory its allocators and JavaScript engine took
// at a peak; WebKit gives that back only when it believes the machine is short of memory, which
// on a desktop with plenty of it is never. The settings here tell it the program is a document
// viewer (one page, no browsing history to keep) and give the web process a limit of its own, so
// that WebKit releases its caches, collects and returns freed memory once the process nears it.
//
// Those thresholds alone did not keep a long session bounded: what a page lets go of is collected
// only when JavaScriptCore's own pace finds it, and laying out long math documents again and again
// leaves memory in WebCore's caches that only WebKit's critical release gives back. So the page
// asks for a release when it has let go of much and the writer has paused (see
// GarbageCollections), and the program's extension of the web process (web_process/) runs WebKit's
// critical release there: the garbage collected at once, the caches emptied, freed memory returned.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace sorvane::shell {

/// The web process's memory limit, in MB, beyond which WebKit treats it as under pressure.
inline constexpr unsigned kWebProcessMemoryLimitMb = 1024;
/// At this share of the limit WebKit starts releasing what it caches (the conservative level).
inline constexpr double kConservativeThreshold = 1.0 / 3.0;
/// At this share of the limit it releases everything it can, at once (the strict level).
inline constexpr double kStrictThreshold = 0.55;
/// How often the web process compares its memory with the limit, in seconds.
inline constexpr double kMemoryPollSeconds = 5.0;

/// New memory-pressure settings with the values above (the caller frees them).
WebKitMemoryPressureSettings* web_process_memory_settings();

/// The folder beside the executable that holds the program's extension of the web process.
inline constexpr char kWebExtensionsFolder[] = "web-extensions";
/// The message the extension answers with a release of memory and a collection (and the reply's name).
inline constexpr char kCollectGarbageMessage[] = "collect-garbage";

/// Where the program's extension of the web process is: the folder beside the executable; empty
/// when it holds none, and the page then runs without asked-for collections. Only that folder:
/// what the web process loads runs as the page's own code.
std::filesystem::path web_extensions_dir();

/// A web context for the program's one page over `data`: a document viewer's cache model and the
/// memory limit above for its web processes, which load the extensions in `extensions` (none when
/// empty).
WebKitWebContext* make_page_context(WebKitWebsiteDataManager* data, const std::filesystem::path& extensions);

/// The least time between two collections the page asks for, in milliseconds.
inline constexpr unsigned kCollectionGapMs = 2000;

/// Runs the collections the page asks for, one at a time and at most one per gap: a request while
/// one runs, or within the gap after it, is kept and runs once, at the gap's end. A page that asks
/// too often (or a page gone wrong) cannot keep the web process collecting.
class GarbageCollections {
 public:
  /// `collect` starts one collection and calls the function it is given once it is over, with
  /// how long it took in the web process in microseconds (negative: it did not run there).
  using Collect = std::function<void(std::function<void(std::int64_t took_us)> done)>;
  explicit GarbageCollections(Collect collect, unsigned gap_ms = kCollectionGapMs);
  ~GarbageCollections();
  GarbageCollections(const GarbageCollections&) = delete;
  GarbageCollections& operator=(const GarbageCollections&) = delete;

  void request();
  /// How many collections were started.
  unsigned started() const { return started_; }
  /// How long the last one that ended took in the web process (microseconds; negative: it did
  /// not run there, or none ended yet).
  std::int64_t last_took_us() const { return last_took_us_; }

 private:
  void start();
  void finished(std::int64_t took_us);

  Collect collect_;
  unsigned gap_ms_;
  bool running_ = false;
  bool asked_again_ = false;
  guint gap_timer_ = 0;
  unsigned started_ = 0;
  std::int64_t last_took_us_ = -1;
  // Outlives this object in the `done` functions handed out: a collection may end after it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane::shell
