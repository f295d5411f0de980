#include "shell/web_memory.h"

#include <system_error>

#include "base/owned.h"

namespace sorvane::shell {

WebKitMemoryPressureSettings* web_process_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

namespace {

bool holds_extension(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".so" && entry.is_regular_file(error)) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path web_extensions_dir() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path beside = exe.parent_path() / kWebExtensionsFolder;
    if (holds_extension(beside)) return beside;
  }
  return {};
}

WebKitWebContext* make_page_context(WebKitWebsiteDataManager* data, const std::filesystem::path& extensions) {
  // The web processes' settings are given when the context is made; WebKit copies them.
  Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> settings(web_process_memory_settings());
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", settings.get(), nullptr));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Before its first web process starts, which loads what the folder holds.
  if (!extensions.empty()) webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  return context;
}

GarbageCollections::GarbageCollections(Collect collect, unsigned gap_ms) : collect_(std::move(collect)), gap_ms_(gap_ms) {}

GarbageCollections::~GarbageCollections() {
  *alive_ = false;
  if (gap_timer_) g_source_remove(gap_timer_);
}

void GarbageCollections::request() {
  if (running_ || gap_timer_) {
    asked_again_ = true;
    return;
  }
  start();
}

void GarbageCollections::start() {
  running_ = true;
  asked_again_ = false;
  started_++;
  collect_([this, alive = alive_](std::int64_t took_us) {
    if (*alive) finished(took_us);
  });
}

void GarbageCollections::finished(std::int64_t took_us) {
  running_ = false;
  last_took_us_ = took_us;
  gap_timer_ = g_timeout_add(gap_ms_, +[](gpointer self) -> gboolean {
    auto* collections = static_cast<GarbageCollections*>(self);
    collections->gap_timer_ = 0;
    if (collections->asked_again_) collections->start();
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace sorvane::shell
