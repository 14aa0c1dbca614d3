/*
 * Keeps the cancel byte in one atomic, so any thread sets or reads it without a lock.
 */
#include "converter/channels/QhttpCancel.h"

#include <atomic>

namespace quon {
namespace {
std::atomic<std::uint8_t> cancelFlag{0};
}

void QHTTPClient_SetCancel(int value) { cancelFlag.store(static_cast<std::uint8_t>(value)); }

std::uint8_t QHTTPClient_Cancelled() { return cancelFlag.load(); }

}  // namespace quon
