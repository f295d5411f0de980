// Reading a link the way a browser does, for the links the program hands to the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

/// An absolute address parsed after the WHATWG URL Standard.
struct WebAddress {
  std::string scheme;  // lower case, without the colon
  std::string host;    // serialised host; empty when the address has none
  /// The address in its serialised (normalised) form.
  std::string href;
};

/// Parses `text` as an absolute address; none when a browser would refuse it too. Covers the
/// standard's rules for special schemes (lower-case host, IDNA, IPv4 forms, default ports,
/// dot segments, "/" for an empty path, percent-encoding) and opaque addresses such as mailto.
std::optional<WebAddress> parse_web_address(std::string_view text);

}  // namespace sorvane
