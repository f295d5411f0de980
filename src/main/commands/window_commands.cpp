// The window's own controls (the page draws its frame) and links handed to the system.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/quoted_input.h"
#include "base/url.h"
#include "base/utf8.h"
#include "main/command_groups.h"

namespace sorvane {
namespace {

// The fields of a mail link that a mail program may fill in: the addressees, the subject and
// the text. Any other (`attach` above all, which some programs honour by attaching a file of
// this computer to the mail) never leaves the document.
constexpr std::array<std::string_view, 5> kMailFields = {"to", "cc", "bcc", "subject", "body"};

// The characters a mail address keeps in the rebuilt link; every other byte is written %XX, so
// no "?", "&", ";", ",", "=" or quote of a value or the address reaches the system's mail
// opener as a separator of its own (some openers turn a link into a program's compose string,
// where a raw comma starts another field).
// ASCII letters and digits, whatever the program's locale.
bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool kept_in_mail_link(unsigned char c) {
  return ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
}

std::string mail_link_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (kept_in_mail_link(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Whether `address` is one mail address, local part "@" domain, and nothing else: no second
// address, no quoted or bracketed part, no character that a link or a mail program reads as a
// separator. The local part takes the characters of a plain address other than "?", "&" and
// "=", the domain letters, digits and hyphens between single dots (non-ASCII letters included).
bool is_one_mail_address(std::string_view address) {
  if (!utf8::is_valid(address)) return false;
  std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  constexpr std::string_view kLocalMarks = "!#$%'*+-/^_`{|}~.";
  for (unsigned char c : address.substr(0, at)) {
    if (!ascii_alnum(c) && c < 0x80 && kLocalMarks.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  std::string_view domain = address.substr(at + 1);
  if (domain.starts_with('.') || domain.ends_with('.') || domain.find("..") != std::string_view::npos) return false;
  return std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
    return ascii_alnum(c) || c >= 0x80 || c == '-' || c == '.';
  });
}

// The mail link rebuilt from what it means: its one address (or none) and the mail fields of
// its query, each decoded and written again encoded, with the field names in lower case; every
// other field and the fragment are left out. None when the link names anything but one address.
std::optional<std::string> rebuilt_mail_link(const Url& address) {
  if (address.host()) return std::nullopt;  // "mailto://…" names a host, not an addressee
  std::string to = percent_decode(address.pathname());
  if (!to.empty() && !is_one_mail_address(to)) return std::nullopt;
  std::string fields;
  if (const auto& query = address.query()) {
    std::string_view rest = *query;
    for (;;) {
      std::size_t amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      std::size_t eq = pair.find('=');
      std::string name = utf8::to_lower(percent_decode(pair.substr(0, eq)));
      if (std::find(kMailFields.begin(), kMailFields.end(), name) != kMailFields.end()) {
        std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        fields += fields.empty() ? "?" : "&";
        fields += name + "=" + mail_link_encode(value);
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  return "mailto:" + mail_link_encode(to) + fields;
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
  std::string href;
  if (web) {
    address->clear_credentials();
    href = address->href();
  } else {
    auto mail = rebuilt_mail_link(*address);
    if (!mail) return reject_text(quoted_input(url) + " does not name one mail address");
    href = std::move(*mail);
  }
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
