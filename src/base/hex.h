// Hexadecimal digits, read and written the one way every module does.
#pragma once

namespace sorvane {

/// The digits 0-9 and a-f in order, for writing lower-case hexadecimal.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
/// The digits 0-9 and A-F in order, for percent-encoding.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

/// The value of one hexadecimal digit in either case, or -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace sorvane
