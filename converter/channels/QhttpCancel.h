#pragma once
// The QHTTP client's process-wide cancel flag. Stop in the progress window
// sets it; every running client read and connect checks it and ends at once.

#include <cstdint>

namespace quon {

// Stores the low byte of `value` (1 cancels, 0 clears).
void QHTTPClient_SetCancel(int value);
// Nonzero once a transfer was cancelled and not yet cleared.
std::uint8_t QHTTPClient_Cancelled();

}  // namespace quon
