#include "base/ip_ranges.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace sorvane {
namespace {

bool private_v4(const unsigned char a[4]) {
  std::uint32_t v = std::uint32_t(a[0]) << 24 | std::uint32_t(a[1]) << 16 | std::uint32_t(a[2]) << 8 | a[3];
  auto in = [v](std::uint32_t net, int prefix) { return (v >> (32 - prefix)) == (net >> (32 - prefix)); };
  return v == 0 || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
         in(0xA9FE0000, 16);
}

}  // namespace

bool is_private_or_loopback(std::string_view ip) {
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  std::string text(ip);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return private_v4(v4);
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) != 1) return false;
  static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(v6, kMappedPrefix, 12) == 0) return private_v4(v6 + 12);
  bool zero_upper = true;
  for (int i = 0; i < 15; ++i) zero_upper = zero_upper && v6[i] == 0;
  if (zero_upper && (v6[15] == 0 || v6[15] == 1)) return true;  // :: and ::1
  if ((v6[0] & 0xFE) == 0xFC) return true;                        // fc00::/7
  if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;       // fe80::/10
  return false;
}

}  // namespace sorvane
