// Runs the real GTK shell in the test process with a page of the test's own and lets the
// test run script in it and spin the event loop until something happens.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "main/config.h"
#include "shell/gtk_shell.h"

namespace sorvane::testing {

/// One file of a test page: URL path and content.
struct PageFile {
  std::string path;
  std::string content;
};

/// A page made of `files`, packed the way the build packs the real one.
class TestAssets {
 public:
  explicit TestAssets(std::vector<PageFile> files);
  const std::vector<shell::EmbeddedAsset>& table() const { return table_; }

 private:
  std::vector<PageFile> files_;
  std::vector<std::string> packed_;
  std::vector<shell::EmbeddedAsset> table_;
};

/// Starts GTK once per process (under the test display, without compositing); throws when
/// there is no display.
void start_gtk();

/// Spins the event loop until `done` holds or `timeout` passes; answers `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));
/// Spins the event loop for a while.
void spin_for(std::chrono::milliseconds duration);
/// How many of this process's children are WebKit's network processes.
int network_processes_running();

/// The shell with a test page open and the page's bridge ready (throws when it cannot open).
/// Used by the shell's tests and benchmarks.
class OpenShell {
 public:
  OpenShell(const std::vector<shell::EmbeddedAsset>& assets, Shell::InvokeHandler handler,
            AppConfig config = build_context());
  ~OpenShell();

  shell::GtkShell& shell() { return *shell_; }
  GtkWindow* window() { return shell_->window(); }
  bool window_alive() { return shell_->window() != nullptr; }

  /// Runs `body` as the body of an async function in the page and answers its JSON result
  /// (a thrown error answers {"thrown": message}).
  Json run(const std::string& body);

 private:
  AppConfig config_;
  std::unique_ptr<shell::GtkShell> shell_;
};

}  // namespace sorvane::testing
