// Paths: the base folders of the desktop, and the lexical operations on paths.
#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "base/data_dirs.h"
#include "shell/platform_operations/operation.h"

namespace sorvane::shell {
namespace platform {
namespace {

// The "paths" argument: its texts, in order.
std::vector<std::string> path_parts(const JsonRecord& args) {
  std::vector<std::string> parts;
  if (const Json* list = args.find("paths"); list && list->is_array()) {
    for (const Json& part : *list) {
      if (part.is_string()) parts.push_back(part.get<std::string>());
    }
  }
  return parts;
}

void answer_text(Result<std::string> text, Responder& reply) {
  if (text) {
    reply.resolve(OrderedJson(*text));
  } else {
    reply.reject(OrderedJson(text.error()));
  }
}

std::string path_arg(const JsonRecord& args) { return args.text_if("path").value_or(""); }

}  // namespace

std::vector<Entry> path_operations() {
  return {
      does("plugin:path|resolve_directory",
           [](PlatformOperations& platform, const JsonRecord& args, Responder reply) {
             const Json* directory = args.find("directory");
             auto base = platform_paths::base_directory(directory ? *directory : Json(), platform.context().identifier);
             if (!base) {
               reply.reject(OrderedJson(base.error()));
               return;
             }
             std::string more = path_arg(args);
             answer_text(more.empty() ? base->string() : platform_paths::join({base->string(), more}), reply);
           }),
      does("plugin:path|resolve", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             reply.resolve(OrderedJson(platform_paths::resolve(path_parts(args))));
           }),
      does("plugin:path|normalize", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             reply.resolve(OrderedJson(platform_paths::normalize(path_arg(args))));
           }),
      does("plugin:path|join", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             reply.resolve(OrderedJson(platform_paths::join(path_parts(args))));
           }),
      does("plugin:path|dirname", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             answer_text(platform_paths::dirname(path_arg(args)), reply);
           }),
      does("plugin:path|extname", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             answer_text(platform_paths::extname(path_arg(args)), reply);
           }),
      does("plugin:path|basename", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             answer_text(platform_paths::basename(path_arg(args), args.text_if("ext")), reply);
           }),
      does("plugin:path|is_absolute", [](PlatformOperations&, const JsonRecord& args, Responder reply) {
             reply.resolve(OrderedJson(std::filesystem::path(path_arg(args)).is_absolute()));
           }),
  };
}

}  // namespace platform

namespace platform_paths {

namespace fs = std::filesystem;

Result<fs::path> base_directory(const Json& directory, std::string_view identifier) {
  // The base folders by number, as the page's path API counts them, and by name.
  static constexpr std::string_view kNames[] = {
      "",        "Audio",   "Cache",   "Config",      "Data",     "LocalData", "Document", "Download",
      "Picture", "Public",  "Video",   "Resource",    "Temp",     "AppConfig", "AppData",  "AppLocalData",
      "AppCache", "AppLog", "Desktop", "Executable",  "Font",     "Home",      "Runtime",  "Template",
  };
  std::string_view name;
  if (directory.is_number_unsigned() && directory.get<std::uint64_t>() >= 1 &&
      directory.get<std::uint64_t>() < std::size(kNames)) {
    name = kNames[directory.get<std::uint64_t>()];
  } else if (directory.is_string()) {
    for (std::string_view known : kNames) {
      if (!known.empty() && known == directory.get_ref<const std::string&>()) name = known;
    }
  }
  if (name.empty()) return fail("Unknown base folder: " + directory.dump());
  auto special = [&](GUserDirectory which) -> Result<fs::path> {
    const char* dir = g_get_user_special_dir(which);
    if (!dir) return fail("The " + std::string(name) + " folder is not set for this user.");
    return fs::path(dir);
  };
  // Read at each call, as the program finds its own data folder (GLib keeps its first answer).
  const fs::path home = TRY(PathResolver().home_dir());
  auto xdg = [&](const char* variable, fs::path fallback) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? fs::path(value) : home / fallback;
  };
  const fs::path data = xdg("XDG_DATA_HOME", ".local/share"), config = xdg("XDG_CONFIG_HOME", ".config"),
                 cache = xdg("XDG_CACHE_HOME", ".cache");
  const fs::path app(identifier);
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return cache;
  if (name == "Config") return config;
  if (name == "Data" || name == "LocalData") return data;
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "Resource") {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("The program's own folder cannot be found: " + error.message());
    return self.parent_path();
  }
  if (name == "Temp") return fs::path(g_get_tmp_dir());
  if (name == "AppConfig") return config / app;
  if (name == "AppData" || name == "AppLocalData") return data / app;
  if (name == "AppCache") return cache / app;
  if (name == "AppLog") return data / app / "logs";
  if (name == "Executable") {
    if (const char* bin = std::getenv("XDG_BIN_HOME"); bin && *bin) return fs::path(bin);
    return home / ".local/bin";
  }
  if (name == "Font") return data / "fonts";
  if (name == "Home") return home;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return fs::path(runtime);
  return fail("The Runtime folder is not set for this user (XDG_RUNTIME_DIR is empty).");
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

std::string join(const std::vector<std::string>& parts) {
  fs::path joined;
  for (const std::string& part : parts) {
    if (!part.empty()) joined /= part;
  }
  return normalize(joined.string());
}

std::string resolve(const std::vector<std::string>& parts) {
  std::error_code error;
  fs::path here = fs::current_path(error);
  std::vector<std::string> all = {error ? std::string("/") : here.string()};
  all.insert(all.end(), parts.begin(), parts.end());
  return join(all);
}

Result<std::string> dirname(std::string_view path) {
  fs::path parent = fs::path(normalize(path)).parent_path();
  if (parent.empty()) return fail("The path " + std::string(path) + " has no parent folder.");
  return parent.string();
}

Result<std::string> extname(std::string_view path) {
  std::string ext = fs::path(normalize(path)).extension().string();
  if (ext.size() < 2) return fail("The path " + std::string(path) + " has no extension.");
  return ext.substr(1);
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string name = fs::path(normalize(path)).filename().string();
  if (name.empty() || name == "." || name == "..") return fail("The path " + std::string(path) + " has no file name.");
  if (ext) {
    std::string suffix(*ext);
    if (!suffix.empty() && suffix.front() != '.') suffix.insert(suffix.begin(), '.');
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace platform_paths

}  // namespace sorvane::shell
