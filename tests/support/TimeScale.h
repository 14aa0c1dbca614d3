#pragma once
// Every time limit a test asserts ("stops within 2 s") is written for a
// plain build on an idle machine and multiplied by this factor: sanitizer
// builds run several times slower, the toolkit most of all.

#include <chrono>

namespace quon::testing {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 6;
#else
inline constexpr int kTimeScale = 1;
#endif

// A limit written for a plain build, as this build gets it.
constexpr std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) { return limit * kTimeScale; }

}  // namespace quon::testing
