/*
 * Computes the connection limit from an explicit setting, else from the process's soft open-file
 * limit.
 */
#include "converter/server/ConnectionLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

namespace quon {
namespace {

constexpr rlim_t kKeptForTheProgram = 128;
constexpr rlim_t kFewestConnections = 16;

std::atomic<int> chosenLimit{0};

}  // namespace

int Server_connectionLimit() {
  if (const int chosen = chosenLimit.load(); chosen > 0) return chosen;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) {
    return kMaxOpenConnections;
  }
  // Example: a soft limit of 1024 gives (1024 - 128) / 2 = 448; a limit of 100 gives 0, which is
  // raised to 16.
  const rlim_t room = descriptors.rlim_cur > kKeptForTheProgram ? (descriptors.rlim_cur - kKeptForTheProgram) / 2 : 0;
  return static_cast<int>(std::clamp<rlim_t>(room, kFewestConnections, kMaxOpenConnections));
}

void Server_setConnectionLimit(int limit) { chosenLimit.store(limit > 0 ? limit : 0); }

}  // namespace quon
