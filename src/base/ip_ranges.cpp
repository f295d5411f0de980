#include "base/ip_ranges.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

enum class Family { V4, V6 };

enum class Use {
  Refused,
  Loopback,    // refused as well, and the only addresses of this computer
  CarriesIpv4  // judged as the IPv4 address it carries
};

// How an IPv6 block reaches the IPv4 address it carries.
enum class Carrier {
  None,
  SameHost,  // the system reaches the IPv4 address itself (IPv4-mapped)
  Elsewhere  // a translator or a tunnel reaches it (NAT64, 6to4, IPv4-compatible)
};

struct BlockRow {
  Family family;
  const char* address;
  int length;
  const char* name;
  Use use = Use::Refused;
  int carried_at = 0;  // byte offset of the carried IPv4 address
  Carrier carrier = Carrier::None;
};

// The IANA IPv4 and IPv6 Special-Purpose Address Registries, with the blocks beside them that a
// fetch must never reach either. The most specific block that holds an address decides.
constexpr BlockRow kBlocks[] = {
    {Family::V4, "0.0.0.0", 8, "This network"},
    {Family::V4, "10.0.0.0", 8, "Private-Use"},
    {Family::V4, "100.64.0.0", 10, "Shared Address Space"},
    {Family::V4, "127.0.0.0", 8, "Loopback", Use::Loopback},
    {Family::V4, "169.254.0.0", 16, "Link Local"},
    {Family::V4, "172.16.0.0", 12, "Private-Use"},
    {Family::V4, "192.0.0.0", 24, "IETF Protocol Assignments"},
    {Family::V4, "192.0.2.0", 24, "Documentation (TEST-NET-1)"},
    {Family::V4, "192.31.196.0", 24, "AS112-v4"},
    {Family::V4, "192.52.193.0", 24, "AMT"},
    {Family::V4, "192.88.99.0", 24, "Deprecated (6to4 Relay Anycast)"},
    {Family::V4, "192.168.0.0", 16, "Private-Use"},
    {Family::V4, "192.175.48.0", 24, "Direct Delegation AS112 Service"},
    {Family::V4, "198.18.0.0", 15, "Benchmarking"},
    {Family::V4, "198.51.100.0", 24, "Documentation (TEST-NET-2)"},
    {Family::V4, "203.0.113.0", 24, "Documentation (TEST-NET-3)"},
    {Family::V4, "224.0.0.0", 4, "Multicast"},
    {Family::V4, "240.0.0.0", 4, "Reserved"},
    {Family::V4, "255.255.255.255", 32, "Limited Broadcast"},

    {Family::V6, "::", 128, "Unspecified Address"},
    {Family::V6, "::1", 128, "Loopback Address", Use::Loopback},
    {Family::V6, "::", 96, "IPv4-compatible (deprecated)", Use::CarriesIpv4, 12, Carrier::Elsewhere},
    {Family::V6, "::ffff:0:0", 96, "IPv4-mapped Address", Use::CarriesIpv4, 12, Carrier::SameHost},
    {Family::V6, "64:ff9b::", 96, "IPv4-IPv6 Translation", Use::CarriesIpv4, 12, Carrier::Elsewhere},
    {Family::V6, "64:ff9b:1::", 48, "Local-Use IPv4/IPv6 Translation"},
    {Family::V6, "100::", 64, "Discard-Only Address Block"},
    {Family::V6, "100:0:0:1::", 64, "Dummy IPv6 Prefix"},
    // Teredo (2001::/32), benchmarking, ORCHID and the protocol anycast addresses lie inside.
    {Family::V6, "2001::", 23, "IETF Protocol Assignments"},
    {Family::V6, "2001:db8::", 32, "Documentation"},
    {Family::V6, "2002::", 16, "6to4", Use::CarriesIpv4, 2, Carrier::Elsewhere},
    {Family::V6, "2620:4f:8000::", 48, "Direct Delegation AS112 Service"},
    {Family::V6, "3fff::", 20, "Documentation"},
    {Family::V6, "5f00::", 16, "Segment Routing (SRv6) SIDs"},
    {Family::V6, "fc00::", 7, "Unique-Local"},
    {Family::V6, "fe80::", 10, "Link-Local Unicast"},
    {Family::V6, "fec0::", 10, "Site-Local (deprecated)"},
    {Family::V6, "ff00::", 8, "Multicast"},
};

struct Address {
  Family family;
  std::array<unsigned char, 16> bytes{};  // an IPv4 address in the first four
};

std::optional<Address> parse_address(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // A zone ("fe80::1%eth0", as the resolver writes link-local answers) names an interface, not
  // another address.
  if (auto zone = text.find('%'); zone != std::string_view::npos && text.find(':') != std::string_view::npos) {
    text = text.substr(0, zone);
  }
  std::string copy(text);
  Address out{};
  if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) {
    out.family = Family::V4;
    return out;
  }
  if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) == 1) {
    out.family = Family::V6;
    return out;
  }
  return std::nullopt;
}

struct Block {
  const BlockRow* row;
  std::array<unsigned char, 16> prefix{};
};

const std::vector<Block>& blocks() {
  static const std::vector<Block> table = [] {
    std::vector<Block> out;
    for (const auto& row : kBlocks) {
      auto parsed = parse_address(row.address);
      out.push_back({&row, parsed ? parsed->bytes : std::array<unsigned char, 16>{}});
    }
    return out;
  }();
  return table;
}

bool prefix_matches(const std::array<unsigned char, 16>& bytes, const std::array<unsigned char, 16>& prefix,
                    int length) {
  int whole = length / 8;
  if (std::memcmp(bytes.data(), prefix.data(), static_cast<std::size_t>(whole)) != 0) return false;
  int rest = length % 8;
  if (rest == 0) return true;
  auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (bytes[whole] & mask) == (prefix[whole] & mask);
}

// The most specific block that holds the address, or none for an ordinary address.
const BlockRow* block_of(const Address& address) {
  const BlockRow* found = nullptr;
  for (const auto& block : blocks()) {
    if (block.row->family != address.family) continue;
    if (!prefix_matches(address.bytes, block.prefix, block.row->length)) continue;
    if (!found || block.row->length > found->length) found = block.row;
  }
  return found;
}

Address carried_ipv4(const Address& address, const BlockRow& row) {
  Address v4{Family::V4};
  std::copy_n(address.bytes.begin() + row.carried_at, 4, v4.bytes.begin());
  return v4;
}

}  // namespace

bool is_private_or_loopback(std::string_view ip) {
  auto address = parse_address(ip);
  if (!address) return false;
  const BlockRow* row = block_of(*address);
  if (!row) return false;
  if (row->use != Use::CarriesIpv4) return true;
  return block_of(carried_ipv4(*address, *row)) != nullptr;
}

bool is_loopback_ip(std::string_view host) {
  auto address = parse_address(host);
  if (!address) return false;
  const BlockRow* row = block_of(*address);
  if (!row) return false;
  if (row->use == Use::CarriesIpv4 && row->carrier == Carrier::SameHost) row = block_of(carried_ipv4(*address, *row));
  return row && row->use == Use::Loopback;
}

}  // namespace sorvane
