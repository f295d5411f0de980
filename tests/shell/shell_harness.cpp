#include "shell/shell_harness.h"

#include <brotli/encode.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvane::testing {

TestAssets::TestAssets(std::vector<PageFile> files) : files_(std::move(files)) {
  std::sort(files_.begin(), files_.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
  for (const auto& file : files_) {
    std::size_t size = BrotliEncoderMaxCompressedSize(file.content.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.content.size(),
                          reinterpret_cast<const uint8_t*>(file.content.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    packed_.push_back(std::move(out));
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    table_.push_back(shell::EmbeddedAsset{
        files_[i].path,
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(packed_[i].data()), packed_[i].size()),
        files_[i].content.size(), {}});
  }
}

void start_gtk() {
  static bool started = [] {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    return gtk_init_check(nullptr, nullptr);
  }();
  if (!started) throw std::runtime_error("no display");
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Iterations block in poll, as the real loop does, so a reply wakes the loop at once; a
  // ticking source makes sure the condition is looked at even when nothing else happens.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool met = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      met = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return met;
}

void spin_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  spin_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration + std::chrono::seconds(1));
}

OpenShell::OpenShell(const std::vector<shell::EmbeddedAsset>& assets, Shell::InvokeHandler handler, AppConfig config)
    : config_(std::move(config)) {
  start_gtk();
  shell::ShellOptions options;
  options.assets = &assets;
#ifdef SORVANE_WEB_EXTENSIONS_DIR
  options.web_extensions = SORVANE_WEB_EXTENSIONS_DIR;
#endif
  shell_ = std::make_unique<shell::GtkShell>(options);
  shell_->add_plugin(ShellPlugin::Dialog);
  shell_->add_plugin(ShellPlugin::Opener);
  shell_->set_invoke_handler(handler);
  if (auto opened = shell_->open(config_); !opened) throw std::runtime_error(opened.error());
  bool ready = spin_until([&] {
    return !webkit_web_view_is_loading(shell_->web_view()) &&
           run("return document.readyState === 'complete' && !!window.__SORVANE__;") == true;
  });
  if (!ready) throw std::runtime_error("the test page did not load");
}

OpenShell::~OpenShell() {
  shell_.reset();
  spin_for(std::chrono::milliseconds(10));
}

Json OpenShell::run(const std::string& body) {
  struct Outcome {
    bool done = false;
    Json value;
  } outcome;
  std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                        "})()) ?? 'null'; } catch (e) { return JSON.stringify({thrown: String(e && e.message || e)}); }";
  webkit_web_view_call_async_javascript_function(
      shell_->web_view(), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          outcome->value = Json::parse(text, nullptr, false);
          g_free(text);
        } else {
          outcome->value = Json{{"thrown", error ? error->message : "no answer"}};
        }
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        outcome->done = true;
      },
      &outcome);
  if (!spin_until([&] { return outcome.done; })) {
    // The callback still holds the outcome; it must land before this frame goes.
    spin_until([&] { return outcome.done; }, std::chrono::minutes(5));
    if (!outcome.done) std::abort();
    return Json{{"thrown", "the script took longer than a minute"}};
  }
  return outcome.value;
}

int network_processes_running() {
  // A child's /proc/<pid>/stat reads "pid (comm) state ppid ..."; the kernel cuts the name
  // "WebKitNetworkProcess" to 15 characters.
  int count = 0;
  const std::string parent = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    auto open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && name == "WebKitNetworkPr" && state != "Z") ++count;
  }
  return count;
}

}  // namespace sorvane::testing
