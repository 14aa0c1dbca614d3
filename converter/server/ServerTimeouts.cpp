/*
 * Holds the one process-wide set of limits, built on first use.
 */
#include "converter/server/ServerTimeouts.h"

namespace quon {

ServerTimeouts& Server_timeouts() {
  static ServerTimeouts timeouts;
  return timeouts;
}

}  // namespace quon
