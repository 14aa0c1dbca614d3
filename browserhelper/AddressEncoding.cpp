/*
 * Percent-encodes only the quote, control bytes and DEL, one byte at a time, using uppercase hex
 * digits.
 */
#include "browserhelper/AddressEncoding.h"

namespace quon::browserhelper {

std::string EncodeAddress(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '"') {
      encoded += '%';
      // The high nibble comes first, then the low: a '"' (0x22) becomes "%22" and a tab (0x09)
      // becomes "%09".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace quon::browserhelper
