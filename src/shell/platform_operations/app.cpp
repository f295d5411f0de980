// The application: its identity, the shell it runs in and the package it was installed from.
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "shell/platform_operations/operation.h"

namespace sorvane::shell::platform {
namespace {

// The kind of package the program was installed from, or null when it runs unpackaged.
OrderedJson bundle_type() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return "appimage";
  if (std::filesystem::exists("/.flatpak-info")) return "flatpak";
  if (std::getenv("SNAP")) return "snap";
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.string().starts_with("/usr/")) return nullptr;
  std::string name = self.filename().string();
  if (std::filesystem::exists("/var/lib/dpkg/info/" + name + ".list")) return "deb";
  if (std::filesystem::exists("/var/lib/rpm")) return "rpm";
  return nullptr;
}

std::string shell_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace

Operation answer(OrderedJson value) {
  return [value = std::move(value)](PlatformOperations&, const JsonRecord&, Responder reply) { reply.resolve(value); };
}

Operation from_context(std::function<OrderedJson(const PlatformContext&)> read) {
  return [read = std::move(read)](PlatformOperations& platform, const JsonRecord&, Responder reply) {
    reply.resolve(read(platform.context()));
  };
}

std::vector<Entry> app_operations() {
  return {
      does("plugin:app|version", from_context([](const PlatformContext& context) { return OrderedJson(context.version); })),
      does("plugin:app|name", from_context([](const PlatformContext& context) { return OrderedJson(context.product_name); })),
      does("plugin:app|identifier", from_context([](const PlatformContext& context) { return OrderedJson(context.identifier); })),
      does("plugin:app|shell_version", from_context([](const PlatformContext&) { return OrderedJson(shell_version()); })),
      does("plugin:app|bundle_type", from_context([](const PlatformContext&) { return bundle_type(); })),
      // The desktop sends the application no events of its own (no back button, no reopen),
      // so a listener is kept by its id and never called.
      does("plugin:app|register_listener",
           [](PlatformOperations& platform, const JsonRecord&, Responder reply) {
             reply.resolve(OrderedJson(platform.new_listener()));
           }),
      does("plugin:app|remove_listener", answer(nullptr)),
      does("plugin:app|supports_multiple_windows", answer(true)),
  };
}

}  // namespace sorvane::shell::platform
