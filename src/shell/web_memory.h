// What the web view may hold in memory. The page keeps its own caches bounded, but the web
// process also keeps what WebKit caches for it (decoded images, styles, the pages of a back and
// forward list the program never uses) and the memory its allocators and JavaScript engine took
// at a peak; WebKit gives that back only when it believes the machine is short of memory, which
// on a desktop with plenty of it is never. The settings here tell it the program is a document
// viewer (one page, no browsing history to keep) and give the web process a limit of its own, so
// that WebKit releases its caches, collects and returns freed memory once the process nears it.
#pragma once

#include <webkit2/webkit2.h>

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

/// A web context for the program's one page over `data`: a document viewer's cache model and the
/// memory limit above for its web processes.
WebKitWebContext* make_page_context(WebKitWebsiteDataManager* data);

}  // namespace sorvane::shell
