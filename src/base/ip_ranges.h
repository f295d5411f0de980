// Which IP addresses a document may make us reach: one table of the special-purpose blocks, read
// both for the addresses that are refused and for the ones that are this computer.
#pragma once

#include <string_view>

namespace sorvane {

/// True for addresses a document must never make us fetch from: every block of the IANA IPv4
/// and IPv6 Special-Purpose Address Registries (this network, private use, shared address
/// space, loopback, link local, the IETF's protocol blocks, documentation, benchmarking, AS112,
/// AMT, the retired 6to4 relays, discard-only, segment routing, unique local), multicast, the
/// reserved 240/4 with the limited broadcast, and the deprecated IPv6 site-local fec0::/10. An
/// IPv6 address that carries an IPv4 address (IPv4-mapped, IPv4-compatible, NAT64 64:ff9b::/96,
/// 6to4 2002::/16) is judged as that IPv4 address. Text that is no IP address is false.
/// Brackets around an IPv6 address are accepted.
bool is_private_or_loopback(std::string_view ip);

/// True when `host` names this computer by a loopback address: 127.0.0.0/8 or ::1 (with or
/// without brackets), also IPv4 loopback written as an IPv4-mapped IPv6 address.
bool is_loopback_ip(std::string_view host);

}  // namespace sorvane
