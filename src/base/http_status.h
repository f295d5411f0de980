// HTTP status codes as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane::http {

/// The standard reason phrase of a status code ("Not Found"), or none for unknown codes.
const char* reason_phrase(std::uint16_t status);

/// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_with_reason(std::uint16_t status);

}  // namespace sorvane::http
