// Native dialogs: a message, and the choosers for a file or folder to open and a file to save.
#include <filesystem>
#include <thread>

#include "shell/native_dialogs.h"
#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {
namespace {

// The dialog's options: under "options" when the page sends them there, else the arguments
// themselves.
JsonRecord dialog_options(const JsonRecord& args) {
  const Json* options = args.find("options");
  return options && options->is_object() ? JsonRecord::options(*options) : args;
}

std::vector<FileFilter> dialog_filters(const JsonRecord& options) {
  std::vector<FileFilter> filters;
  const Json* list = options.find("filters");
  if (!list || !list->is_array()) return filters;
  for (const Json& item : *list) {
    JsonRecord entry = JsonRecord::options(item);
    FileFilter filter;
    filter.name = entry.text_if("name").value_or("Files");
    if (const Json* extensions = entry.find("extensions"); extensions && extensions->is_array()) {
      for (const Json& extension : *extensions) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

// The dialogs wait for the writer on a thread of their own, as the commands' dialogs do.
void open_dialog(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  JsonRecord options = dialog_options(args);
  std::string title = options.text_if("title").value_or("Open");
  bool directory = options.flag_if("directory").value_or(false);
  bool multiple = options.flag_if("multiple").value_or(false);
  std::optional<std::string> start;
  if (std::string dir = options.text_if("defaultPath").value_or(""); !dir.empty()) start = dir;
  std::vector<FileFilter> filters = dialog_filters(options);
  Dialogs& dialogs = platform.context().dialogs();
  std::thread([&dialogs, title, directory, multiple, start, filters, reply] {
    std::optional<std::string> path = directory ? dialogs.pick_folder(title) : dialogs.open_file(title, start, filters);
    if (!path) {
      reply.resolve(nullptr);
    } else if (multiple) {
      reply.resolve(OrderedJson::array({*path}));
    } else {
      reply.resolve(OrderedJson(*path));
    }
  }).detach();
}

void save_dialog(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  JsonRecord options = dialog_options(args);
  std::string title = options.text_if("title").value_or("Save");
  std::string name = std::filesystem::path(options.text_if("defaultPath").value_or("")).filename().string();
  std::vector<FileFilter> filters = dialog_filters(options);
  Dialogs& dialogs = platform.context().dialogs();
  std::thread([&dialogs, title, name, filters, reply] {
    std::optional<std::string> path = dialogs.save_file(title, filters, name);
    reply.resolve(path ? OrderedJson(*path) : OrderedJson(nullptr));
  }).detach();
}

void message_dialog(PlatformOperations& platform, const JsonRecord& args, Responder reply) {
  const PlatformContext& context = platform.context();
  std::string title = args.text_if("title").value_or(context.product_name);
  NativeDialogs::show_message(context.window(), title, args.text_if("message").value_or(""),
                              [reply] { reply.resolve(nullptr); });
}

}  // namespace

std::vector<Entry> dialog_operations() {
  return {
      does("plugin:dialog|message", message_dialog),
      does("plugin:dialog|open", open_dialog),
      does("plugin:dialog|save", save_dialog),
  };
}

}  // namespace sorvane::shell::platform
