#include "base/ip_ranges.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace sorvane {
namespace {

bool private_v4(const unsigned char a[4]) {
  std::uint32_t v = std::uint32_t(a[0]) << 24 | std::uint32_t(a[1]) << 16 | std::uint32_t(a[2]) << 8 | a[3];
  auto in = [v](std::uint32_t net, int prefix) { return (v >> (32 - prefix)) == (net >> (32 - prefix)); };
  return v == 0 || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
         in(0xA9FE0000, 16) || in(0x64400000, 10);
}

bool starts_with(const unsigned char v6[16], std::initializer_list<unsigned char> prefix) {
  return std::memcmp(v6, prefix.begin(), prefix.size()) == 0;
}

}  // namespace

bool is_private_or_loopback(std::string_view ip) {
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  std::string text(ip);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return private_v4(v4);
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
  // IPv6 forms that carry an IPv4 address, which reach that address: IPv4-mapped
  // (::ffff:a.b.c.d), IPv4-compatible (::a.b.c.d, which takes in :: and ::1), NAT64
  // (64:ff9b::a.b.c.d) and 6to4 (2002:aabb:ccdd::/48).
  if (starts_with(v6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})) return private_v4(v6 + 12);
  if (starts_with(v6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return private_v4(v6 + 12) || (v6[12] == 0 && v6[13] == 0 && v6[14] == 0 && v6[15] == 1);
  }
  if (starts_with(v6, {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) return private_v4(v6 + 12);
  if (starts_with(v6, {0, 0x64, 0xFF, 0x9B, 0, 1})) return true;  // 64:ff9b:1::/48, local NAT64
  if (starts_with(v6, {0x20, 0x02})) return private_v4(v6 + 2);
  if ((v6[0] & 0xFE) == 0xFC) return true;                   // fc00::/7
  if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;  // fe80::/10
  return false;
}

}  // namespace sorvane
