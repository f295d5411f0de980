// The desktop shell on GTK 3 and WebKitGTK: the one frameless window with the page, the
// bridge to the core, the platform services handed to the command handlers, and the hook
// that lets WebKitWebDriver drive the real program.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_runtime.h"
#include "main/app.h"
#include "shell/asset_server.h"
#include "shell/caret_blink.h"
#include "shell/embedded_assets.h"
#include "shell/frame_sketch.h"
#include "shell/glib_owned.h"
#include "shell/input_order.h"
#include "shell/native_dialogs.h"
#include "shell/page_bridge.h"
#include "shell/platform_operations/platform_operations.h"
#include "shell/web_memory.h"

namespace sorvane::shell {

/// The environment variable that lets WebKitWebDriver drive the program: when it is set to
/// "1", the web context allows automation and answers the driver's session with our view.
inline constexpr const char* kAutomationVariable = "SORVANE_AUTOMATION";

struct ShellOptions {
  /// The page's files; the executable's embedded table unless a test brings its own.
  const std::vector<EmbeddedAsset>* assets = nullptr;
  /// Allow WebDriver automation (read from kAutomationVariable by default).
  bool automation = false;
  /// Under automation only: answer the dialogs from this file (ScriptedDialogs).
  std::optional<std::filesystem::path> dialog_answers;
  /// Under automation only: download the grammar model from the release this file describes
  /// (a test's local release) in place of the build's.
  std::optional<std::filesystem::path> grammar_release;
  /// Under automation: the certificate authorities git trusts in place of the system's, so that
  /// a test's loopback git server can be reached.
  std::optional<std::filesystem::path> git_ca_bundle;
  /// Under automation only: the statistics read today's date (and a shift of their monotonic
  /// time) from this file, so that a test can write a year of activity in minutes.
  std::optional<std::filesystem::path> statistics_clock;
  /// The folder of the program's extension of the web process: the one beside the executable
  /// (web_extensions_dir) unless a test, whose executable lies elsewhere, names the build's.
  std::optional<std::filesystem::path> web_extensions;
};

/// The query the page is reloaded with after its web process ended unexpectedly, so that it can
/// tell the writer once what happened.
inline constexpr std::string_view kRecoveredQuery = "recovered=1";

/// How soon after one end of the web process another one counts as a loop: the page is then
/// not reloaded on its own again, and a native message says what happened.
inline constexpr std::int64_t kWebProcessLoopWindowUs = 60'000'000;

/// Decides what follows an end of the web process: reload the page, or stop and ask, when the
/// last end is less than kWebProcessLoopWindowUs ago.
class WebProcessWatch {
 public:
  enum class Next { Reload, AskFirst };
  /// Called at each end of the web process with the monotonic time in microseconds.
  Next on_terminated(std::int64_t now_us) {
    bool again = last_end_us_ >= 0 && now_us - last_end_us_ < kWebProcessLoopWindowUs;
    last_end_us_ = now_us;
    return again ? Next::AskFirst : Next::Reload;
  }

 private:
  std::int64_t last_end_us_ = -1;
};
/// The environment variable that names a test's grammar release description.
inline constexpr const char* kGrammarReleaseVariable = "SORVANE_GRAMMAR_RELEASE";
/// Names the file of the statistics clock (honoured only together with automation).
inline constexpr const char* kStatisticsClockVariable = "SORVANE_STATISTICS_CLOCK";

/// The environment variable that names a test's certificate authorities for git.
inline constexpr const char* kGitCaBundleVariable = "SORVANE_GIT_CA_BUNDLE";

/// The frame painted before the page's goes at the latest this long after the page has loaded,
/// or after the start when the page never loads.
inline constexpr guint kSketchAfterLoadMs = 3000;
inline constexpr guint kSketchLongestMs = 15000;

/// Reads the options of a normal start from the environment.
ShellOptions options_from_environment(const std::vector<EmbeddedAsset>& assets);

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;

  void add_plugin(ShellPlugin plugin) override;
  StateRegistry& registry() override { return registry_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = handler; }
  void set_setup(SetupStep setup) override { setup_ = setup; }
  Status run(const AppConfig& config) override;

  /// Creates the window and starts loading the page without running the loop (run() is
  /// open() followed by the loop); tests drive the loop themselves.
  Status open(const AppConfig& config);

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  /// Whether the frame painted before the page's is still over the view.
  bool frame_sketch_shown() const { return sketch_area_ != nullptr; }
  /// The collections the page asked for.
  const GarbageCollections& collections() const { return *collections_; }
  /// The platform services handed to the command handlers (valid after open()).
  AppContext& app();

 private:
  class Services;
  void create_window(const WindowConfig& config, const IconImage& icon);
  void create_web_view(const AppConfig& config);
  void offer_platform_operations();
  void on_web_process_terminated();
  void load_page(bool recovered);
  void show_frame_sketch(GtkOverlay* overlay);
  void arm_sketch_deadline(guint milliseconds);
  void paint_first_frame();
  void follow_page_for_sketch();
  void on_frame_painted(const Json& sketch);
  void collect_page_garbage(std::function<void(std::int64_t took_us)> done);
  void drop_frame_sketch();

  ShellOptions options_;
  StateRegistry registry_;
  InvokeHandler handler_ = nullptr;
  SetupStep setup_ = nullptr;
  std::vector<ShellPlugin> plugins_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<AssetServer> assets_;
  std::unique_ptr<PageBridge> bridge_;
  // What the page made through its platform operations; the bridge's handlers share it.
  std::shared_ptr<PlatformOperations> platform_operations_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  ObjectRef<WebKitWebContext> context_;
  std::unique_ptr<CaretBlink> caret_blink_;
  std::unique_ptr<InputOrder> input_order_;
  std::unique_ptr<GarbageCollections> collections_;
  std::string product_name_;
  std::string page_path_;
  WebProcessWatch web_process_watch_;
  // The frame painted over the view until the page's own frame is on the screen.
  FrameSketch sketch_;
  GtkWidget* sketch_area_ = nullptr;
  bool sketch_drawn_ = false;
  guint sketch_deadline_ = 0;
  std::optional<std::filesystem::path> data_dir_;
  // Whether the machine has a GPU device, looked for once when the display opens.
  bool gpu_device_ = false;
  std::unique_ptr<SerialQueue> sketch_writer_;
};

}  // namespace sorvane::shell
