#include "base/ip_ranges.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(IpRanges, JudgesPrivateAndLoopbackAddresses) {
  struct Case {
    const char* ip;
    bool forbidden;
  } cases[] = {
      {"0.0.0.0", true},        {"127.0.0.1", true},      {"127.255.1.2", true},     {"10.9.8.7", true},
      {"172.16.0.1", true},     {"172.31.255.255", true}, {"172.32.0.1", false},     {"192.168.4.4", true},
      {"169.254.169.254", true}, {"8.8.8.8", false},      {"::", true},              {"::1", true},
      {"[::1]", true},          {"fc00::1", true},        {"fdff::1", true},         {"fe80::1", true},
      {"febf::1", true},        {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"example.org", false},
      {"", false},              {"[]", false},            {"[8.8.8.8]", false},      {"1.2.3", false},
      // A link-local answer of the resolver names its interface after the address.
      {"fe80::1%eth0", true},   {"[fe80::1%25eth0]", true}, {"10.0.0.1%x", false},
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

// Every block of the IANA IPv4 and IPv6 Special-Purpose Address Registries, with multicast, the
// deprecated site-local block and the reserved IPv4 space: its first and last address are
// refused, and so is each of them carried inside an IPv6 address; the addresses just outside
// it, where they are ordinary, are not.
TEST(IpRanges, RefusesEverySpecialPurposeBlock) {
  struct Block {
    const char* first;
    const char* last;
    const char* before;  // the ordinary address just below, or nullptr
    const char* after;   // the ordinary address just above, or nullptr
  } v4[] = {
      {"0.0.0.0", "0.255.255.255", nullptr, "1.0.0.0"},
      {"10.0.0.0", "10.255.255.255", "9.255.255.255", "11.0.0.0"},
      {"100.64.0.0", "100.127.255.255", "100.63.255.255", "100.128.0.0"},
      {"127.0.0.0", "127.255.255.255", "126.255.255.255", "128.0.0.0"},
      {"169.254.0.0", "169.254.255.255", "169.253.255.255", "169.255.0.0"},
      {"172.16.0.0", "172.31.255.255", "172.15.255.255", "172.32.0.0"},
      {"192.0.0.0", "192.0.0.255", "191.255.255.255", "192.0.1.0"},
      {"192.0.2.0", "192.0.2.255", "192.0.1.255", "192.0.3.0"},
      {"192.31.196.0", "192.31.196.255", "192.31.195.255", "192.31.197.0"},
      {"192.52.193.0", "192.52.193.255", "192.52.192.255", "192.52.194.0"},
      {"192.88.99.0", "192.88.99.255", "192.88.98.255", "192.88.100.0"},
      {"192.168.0.0", "192.168.255.255", "192.167.255.255", "192.169.0.0"},
      {"192.175.48.0", "192.175.48.255", "192.175.47.255", "192.175.49.0"},
      {"198.18.0.0", "198.19.255.255", "198.17.255.255", "198.20.0.0"},
      {"198.51.100.0", "198.51.100.255", "198.51.99.255", "198.51.101.0"},
      {"203.0.113.0", "203.0.113.255", "203.0.112.255", "203.0.114.0"},
      {"224.0.0.0", "239.255.255.255", "223.255.255.255", nullptr},
      {"240.0.0.0", "255.255.255.255", nullptr, nullptr},
  };
  for (const auto& b : v4) {
    for (const char* inside : {b.first, b.last}) {
      EXPECT_TRUE(is_private_or_loopback(inside)) << inside;
      for (std::string carried : {std::string("::ffff:") + inside, std::string("::") + inside,
                                  std::string("64:ff9b::") + inside}) {
        EXPECT_TRUE(is_private_or_loopback(carried)) << carried;
      }
    }
    for (const char* outside : {b.before, b.after}) {
      if (!outside) continue;
      EXPECT_FALSE(is_private_or_loopback(outside)) << outside;
      EXPECT_FALSE(is_private_or_loopback(std::string("::ffff:") + outside)) << outside;
      EXPECT_FALSE(is_private_or_loopback(std::string("64:ff9b::") + outside)) << outside;
    }
  }
  Block v6[] = {
      {"::", "::", nullptr, nullptr},
      {"::1", "::1", nullptr, nullptr},
      {"64:ff9b:1::", "64:ff9b:1:ffff:ffff:ffff:ffff:ffff", nullptr, "64:ff9b:2::1"},
      {"100::", "100::ffff:ffff:ffff:ffff", "ff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr},
      {"100:0:0:1::", "100::1:ffff:ffff:ffff:ffff", nullptr, "100:0:0:2::"},
      {"2001::", "2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", "2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:200::"},
      {"2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db9::"},
      {"2620:4f:8000::", "2620:4f:8000:ffff:ffff:ffff:ffff:ffff", "2620:4f:7fff:ffff:ffff:ffff:ffff:ffff", "2620:4f:8001::"},
      {"3fff::", "3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", "3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "3fff:1000::"},
      {"5f00::", "5f00:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "5eff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "5f01::"},
      {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr},
      {"fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr},
      {"fec0::", "feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
      {"ff00::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr, nullptr},
  };
  for (const auto& b : v6) {
    for (const char* inside : {b.first, b.last}) {
      EXPECT_TRUE(is_private_or_loopback(inside)) << inside;
      EXPECT_TRUE(is_private_or_loopback(std::string("[") + inside + "]")) << inside;
    }
    for (const char* outside : {b.before, b.after}) {
      if (!outside) continue;
      EXPECT_FALSE(is_private_or_loopback(outside)) << outside;
    }
  }
  // Teredo (2001::/32) lies in the IETF's protocol block, whichever IPv4 address it carries.
  EXPECT_TRUE(is_private_or_loopback("2001:0:4136:e378:8000:63bf:3fff:fdd2"));
  // 6to4 is judged by the IPv4 address it carries.
  EXPECT_TRUE(is_private_or_loopback("2002:c612:1::1"));   // 198.18.0.1
  EXPECT_TRUE(is_private_or_loopback("2002:e000:1::1"));   // 224.0.0.1
  EXPECT_FALSE(is_private_or_loopback("2002:5db8:d822::1"));  // 93.184.216.34
}

TEST(IpRanges, TellsLoopbackFromTheSameTable) {
  for (const char* ip : {"127.0.0.1", "127.255.3.4", "::1", "[::1]", "::ffff:127.0.0.2", "[0:0:0:0:0:0:0:1]"}) {
    EXPECT_TRUE(is_loopback_ip(ip)) << ip;
  }
  // Refused, but not this computer: a program listening on loopback is not reached there.
  for (const char* ip : {"0.0.0.0", "10.0.0.1", "::", "::127.0.0.1", "64:ff9b::127.0.0.1", "2002:7f00:1::",
                         "fe80::1", "::ffff:10.0.0.1", "128.0.0.1", "127.0.0", "localhost"}) {
    EXPECT_FALSE(is_loopback_ip(ip)) << ip;
  }
}

}  // namespace
}  // namespace sorvane
