// The addresses a writer types: a site to connect and a post's canonical address.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/result.h"

namespace sorvane {

/// Dashboard and API paths that a copied WordPress address may end in; cut off when connecting.
inline constexpr std::array<std::string_view, 3> WORDPRESS_ADDRESS_SUFFIXES = {"/wp-admin", "/wp-login.php",
                                                                               "/wp-json"};
/// The admin path that a copied Ghost address may end in.
inline constexpr std::array<std::string_view, 1> GHOST_ADDRESS_SUFFIXES = {"/ghost"};

/// The site address as stored: https:// added when no scheme was typed, plain http:// only to
/// this computer, no login, query or fragment, the platform's admin path cut off, and no
/// trailing "/". Errors are sentences (`AppError::Message`).
Result<std::string, AppError> normalize_site_address(std::string_view typed, std::span<const std::string_view> suffixes);

/// A post's canonical address as the platforms receive it (trimmed, serialised), none when it is
/// absent or blank; an address that is not absolute http(s) is refused.
Result<std::optional<std::string>, AppError> check_canonical_url(const std::optional<std::string>& input);

/// "sorvane-{12 random hex digits}.{extension}", the name of an uploaded image.
std::string upload_file_name(std::string_view extension);

}  // namespace sorvane
