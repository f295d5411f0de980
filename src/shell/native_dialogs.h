// Native file and message dialogs, shown on the GTK thread for a waiting worker.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "main/app_context.h"

namespace sorvane::shell {

/// The dialogs of the core's commands. Each call runs the dialog on the GTK thread, modal to
/// the window, while the calling worker waits for the answer.
class NativeDialogs : public Dialogs {
 public:
  /// `parent` answers the window the dialogs belong to (or null), on the GTK thread.
  explicit NativeDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::optional<std::string> open_file(std::string_view title, const std::optional<std::string>& start_dir,
                                       const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                       std::string_view file_name) override;
  std::optional<std::string> pick_folder(std::string_view title) override;
  bool confirm(std::string_view title, std::string_view message) override;

  /// Shows a message box without waiting; `done` runs on the GTK thread once it is closed.
  static void show_message(GtkWindow* parent, std::string_view title, std::string_view message,
                           std::function<void()> done);

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace sorvane::shell
