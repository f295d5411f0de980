// The window's own controls (the page draws its frame) and links handed to the system.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/quoted_input.h"
#include "base/url.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

// The fields of a mail link that a mail program may fill in: the addressees, the subject and
// the text. Any other (`attach` above all, which some programs honour by attaching a file of
// this computer to the mail) never leaves the document.
constexpr std::array<std::string_view, 5> kMailFields = {"to", "cc", "bcc", "subject", "body"};

bool is_mail_field(std::string_view written_name) {
  std::string name = percent_decode(written_name);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kMailFields.begin(), kMailFields.end(), name) != kMailFields.end();
}

// A mail link with the mail fields of its query, as they were written, and nothing else.
void keep_mail_fields(Url& address) {
  std::string kept;
  if (const auto& query = address.query()) {
    std::string_view rest = *query;
    for (;;) {
      std::size_t amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      if (!pair.empty() && is_mail_field(pair.substr(0, pair.find('=')))) {
        if (!kept.empty()) kept += '&';
        kept += pair;
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  address.set_query(kept.empty() ? std::nullopt : std::optional<std::string>(std::move(kept)));
  address.clear_fragment();
}

// Refused before anything reaches the system: the page never opens a file, a script or
// anything but a web or mail address through the desktop's handlers, and what it opens
// carries no login and no file to attach.
Reply open_external(CommandCall& call) {
  std::string url = TRY(call.text("url"));
  auto address = Url::parse(url);
  if (!address) return reject_text(quoted_input(url) + " is not a web address");
  const std::string& scheme = address->scheme();
  bool web = (scheme == "http" || scheme == "https") && address->host() && !address->host()->empty();
  if (!web && scheme != "mailto") {
    return reject_text("Only web and mail links open from the preview, not " + quoted_input(url));
  }
  if (web) address->clear_credentials();
  else keep_mail_fields(*address);
  std::string href = address->href();
  if (auto launched = call.app().launcher().launch(href); !launched) {
    return reject_text("Could not open " + input_excerpt(href) + ": " + launched.error());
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
