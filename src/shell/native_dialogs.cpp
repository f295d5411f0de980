#include "shell/native_dialogs.h"

#include <future>
#include <memory>

#include "base/product.h"
#include "shell/glib_owned.h"
#include "shell/main_thread.h"

namespace sorvane::shell {
namespace {

// A glob matching the extension in any letter case ("md" gives "*.[mM][dD]").
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    char lo = static_cast<char>(g_ascii_tolower(c)), up = static_cast<char>(g_ascii_toupper(c));
    if (lo == up) {
      if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '\\';
      pattern += c;
    } else {
      pattern += '[';
      pattern += lo;
      pattern += up;
      pattern += ']';
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Runs a prepared chooser on the GTK thread and answers the chosen path to the waiting worker.
std::optional<std::string> run_chooser(std::function<GtkFileChooserNative*()> make) {
  std::promise<std::optional<std::string>> answer;
  auto future = answer.get_future();
  post_to_main([&answer, make = std::move(make)] {
    GtkFileChooserNative* chooser = make();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    struct Wait {
      std::promise<std::optional<std::string>>* answer;
    };
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          // The chooser's one reference, made with it, is given up once it has answered.
          ObjectRef<GtkNativeDialog> chooser(dialog);
          auto* wait = static_cast<Wait*>(data);
          std::optional<std::string> path;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (GlibMemory<char> name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) {
              path = std::string(name.get());
            }
          }
          wait->answer->set_value(std::move(path));
        }),
        new Wait{&answer}, [](gpointer data, GClosure*) { delete static_cast<Wait*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return future.get();
}

}  // namespace

std::optional<std::string> NativeDialogs::open_file(std::string_view title, const std::optional<std::string>& start_dir,
                                                    const std::vector<FileFilter>& filters) {
  return run_chooser([this, title = std::string(title), start_dir, filters] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                                nullptr, nullptr);
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    if (start_dir) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_dir->c_str());
    return chooser;
  });
}

std::optional<std::string> NativeDialogs::save_file(std::string_view title, const std::vector<FileFilter>& filters,
                                                    std::string_view file_name) {
  return run_chooser([this, title = std::string(title), filters, name = std::string(file_name)] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                                nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    return chooser;
  });
}

std::optional<std::string> NativeDialogs::pick_folder(std::string_view title) {
  return run_chooser([this, title = std::string(title)] {
    return gtk_file_chooser_native_new(title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
                                       nullptr);
  });
}

bool NativeDialogs::confirm(std::string_view title, std::string_view message) {
  std::promise<bool> answer;
  auto future = answer.get_future();
  post_to_main([this, &answer, title = std::string(title), message = std::string(message)] {
    GtkWidget* dialog = gtk_message_dialog_new(parent_(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       static_cast<std::promise<bool>*>(data)->set_value(response == GTK_RESPONSE_YES);
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     &answer);
    gtk_widget_show(dialog);
  });
  return future.get();
}

void NativeDialogs::show_message(GtkWindow* parent, std::string_view title, std::string_view message,
                                 std::function<void()> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", std::string(message).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new std::function<void()>(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace sorvane::shell
