// Which IP addresses lie on this computer or in private networks.
#pragma once

#include <string_view>

namespace sorvane {

/// True for addresses a document must never make us fetch from: IPv4 0.0.0.0, 127/8, 10/8,
/// 172.16/12, 192.168/16, 169.254/16, 100.64/10 (shared address space); IPv6 ::, ::1,
/// fc00::/7, fe80::/10, 64:ff9b:1::/48; an IPv6 address that carries an IPv4 address
/// (IPv4-mapped, IPv4-compatible, NAT64 64:ff9b::/96, 6to4 2002::/16) is judged as that IPv4
/// address. Text that is no IP address is false. Brackets around an IPv6 address are accepted.
bool is_private_or_loopback(std::string_view ip);

}  // namespace sorvane
