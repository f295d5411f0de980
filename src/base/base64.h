// Standard Base64 (RFC 4648 alphabet, with padding), the form binary data crosses the bridge in.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace sorvane {

/// Encodes bytes as padded standard Base64.
std::string base64_encode(std::string_view bytes);

/// Decodes padded standard Base64 strictly: no white space, no missing or misplaced padding,
/// no stray bits after the last symbol. The error names what was wrong and where
/// ("Invalid symbol 33, offset 4.").
Result<std::string> base64_decode(std::string_view text);

}  // namespace sorvane
