#pragma once
// The UTF-8 pieces every text converter here shares: one way to tell a
// sequence's length from its lead byte, to decode a complete sequence and to
// encode a code point, so that the handheld-text and page-text roads reject
// exactly the same malformed input.

#include <cstddef>
#include <string>

namespace quon {

// Length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot
// lead (continuation bytes, C0, C1, F5..FF).
std::size_t Utf8SequenceLength(unsigned char lead);

// Decodes one complete sequence of `len` bytes (len as given by its lead).
// False for a malformed one: a missing continuation byte, an overlong form,
// a surrogate or a code point past U+10FFFF.
bool DecodeUtf8Sequence(const unsigned char* s, std::size_t len, char32_t& cp);

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace quon
