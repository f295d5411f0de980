// The window's own controls (the page draws its frame) and links handed to the system.
#include <array>
#include <span>

#include "base/quoted_input.h"
#include "base/url.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

// Refused before anything reaches the system: the page never opens a file, a script or
// anything but a web or mail address through the desktop's handlers.
Reply open_external(CommandCall& call) {
  std::string url = SORVANE_ARG(call.text("url"));
  auto address = Url::parse(url);
  if (!address) return reject_text(quoted_input(url) + " is not a web address");
  const std::string& scheme = address->scheme();
  bool web = (scheme == "http" || scheme == "https") && address->host() && !address->host()->empty();
  if (!web && scheme != "mailto") {
    return reject_text("Only web and mail links open from the preview, not \"" + url + "\"");
  }
  std::string href = address->href();
  if (auto launched = call.app().launcher().launch(href); !launched) {
    return reject_text("Could not open " + href + ": " + launched.error());
  }
  return OrderedJson(nullptr);
}

// The window commands answer null whatever the window did: the title-bar controls never
// show an error.
Reply window_close(CommandCall& call) {
  (void)call.app().window().close();
  return OrderedJson(nullptr);
}

Reply window_minimize(CommandCall& call) {
  (void)call.app().window().minimize();
  return OrderedJson(nullptr);
}

Reply window_toggle_maximize(CommandCall& call) {
  (void)call.app().window().toggle_maximize();
  return OrderedJson(nullptr);
}

constexpr std::array kRows = {
    CommandSpec{"open_external", CommandMode::Sync, open_external},
    CommandSpec{"window_close", CommandMode::Sync, window_close},
    CommandSpec{"window_minimize", CommandMode::Sync, window_minimize},
    CommandSpec{"window_toggle_maximize", CommandMode::Inline, window_toggle_maximize},
};

}  // namespace

std::span<const CommandSpec> window_commands() { return kRows; }

}  // namespace sorvane
