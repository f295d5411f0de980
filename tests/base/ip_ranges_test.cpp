#include "base/ip_ranges.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(IpRanges, JudgesPrivateAndLoopbackAddresses) {
  struct Case {
    const char* ip;
    bool forbidden;
  } cases[] = {
      {"0.0.0.0", true},        {"0.0.0.1", false},        {"127.0.0.1", true},     {"127.255.1.2", true},
      {"10.9.8.7", true},       {"172.16.0.1", true},      {"172.31.255.255", true}, {"172.32.0.1", false},
      {"192.168.4.4", true},    {"169.254.169.254", true}, {"224.0.0.1", false},
      {"255.255.255.255", false}, {"8.8.8.8", false},      {"::", true},             {"::1", true},
      {"[::1]", true},          {"fc00::1", true},         {"fdff::1", true},        {"fe80::1", true},
      {"febf::1", true},        {"fec0::1", false},        {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false},
      {"2001:db8::1", false},    {"example.org", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_or_loopback(c.ip), c.forbidden) << c.ip;
}

TEST(IpRanges, JudgesTheSharedAddressSpaceAndIpv6FormsThatCarryAnIpv4Address) {
  struct Case {
    const char* ip;
    bool forbidden;
  } cases[] = {
      {"100.64.0.1", true},         {"100.127.255.255", true},     {"100.63.255.255", false},
      {"100.128.0.1", false},       {"::10.0.0.1", true},          {"::127.0.0.1", true},
      {"::7f00:1", true},           {"::100.64.0.1", true},        {"::8.8.8.8", false},
      {"64:ff9b::127.0.0.1", true}, {"64:ff9b::a00:1", true},      {"64:ff9b::c0a8:101", true},
      {"64:ff9b::8.8.8.8", false},  {"64:ff9b:1::8.8.8.8", true},  {"2002:7f00:1::", true},
      {"2002:a00:1::1", true},      {"[2002:c0a8:101::]", true},   {"2002:808:808::1", false},
      {"2002:6440:1::", true},      {"2003:7f00:1::", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_or_loopback(c.ip), c.forbidden) << c.ip;
}

}  // namespace
}  // namespace sorvane
