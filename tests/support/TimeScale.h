#pragma once
// Time limits in tests that start real programs: sanitizer builds run the
// toolkit several times slower, so their limits stretch by this factor.

namespace quon::testing {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 6;
#else
inline constexpr int kTimeScale = 1;
#endif

}  // namespace quon::testing
