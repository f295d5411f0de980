// What command handlers need of the desktop: dialogs, events, the window and the launcher.
// The shell implements these on GTK; tests and the headless entry use their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_dirs.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "git/host_tokens.h"
#include "grammar/model_release.h"
#include "publish_transport/publish_http.h"
#include "statistics/statistics_clock.h"

namespace sorvane {

/// One filter of a file dialog: a display name and extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

/// Native dialogs. Each call blocks the calling worker thread until the user answers and
/// answers the chosen path, or none when the user cancels. Never call from the command thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::string> open_file(std::string_view title,
                                               const std::optional<std::string>& start_dir,
                                               const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::string> save_file(std::string_view title,
                                               const std::vector<FileFilter>& filters,
                                               std::string_view file_name) = 0;
  virtual std::optional<std::string> pick_folder(std::string_view title) = 0;
  /// Asks a yes/no question (for example before replacing a file); true means yes.
  virtual bool confirm(std::string_view title, std::string_view message) = 0;
};

/// Sends named events with a JSON payload to the page's listeners, from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  /// Answers false when the event could not be sent.
  virtual bool emit(std::string_view event, const OrderedJson& payload) = 0;
};

/// The one window labelled `main`.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  /// Destroys the window without raising a new close request.
  virtual Status close() = 0;
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
};

/// Hands an address to the desktop's default handler; never through a shell.
class UriLauncher {
 public:
  virtual ~UriLauncher() = default;
  virtual Status launch(std::string_view uri) = 0;
};

/// The application context a handler receives under the key `app`.
class AppContext {
 public:
  virtual ~AppContext() = default;
  virtual Dialogs& dialogs() = 0;
  virtual EventSink& events() = 0;
  virtual WindowControl& window() = 0;
  virtual UriLauncher& launcher() = 0;
  virtual const PathResolver& paths() = 0;
  /// Where publishing reaches its platforms: the real services, unless a test points them at
  /// its peers.
  virtual const PublishEndpoints& publish_endpoints() {
    static const PublishEndpoints real;
    return real;
  }
  /// Where git reaches the hosts' token checks and whose certificates it trusts: the real
  /// services, unless a test points them at its peers.
  virtual const git::GitEndpoints& git_endpoints() {
    static const git::GitEndpoints real;
    return real;
  }
  /// The grammar release that downloads come from: this build's, unless a test points it at
  /// a local one.
  virtual const grammar::GrammarRelease& grammar_release() { return grammar::builtin_grammar_release(); }
  /// How the statistics store is opened: with the system's clock, unless an end-to-end test
  /// moves the clock.
  virtual statistics::StatisticsOpenOptions statistics_options() { return {}; }
};

}  // namespace sorvane
