#include "converter/server/Server.h"

// Placeholder until the listener lands: the server cannot listen.
namespace quon {

int Server_start(const char*, int) { return 1; }

int Server_stop() { return 0; }

}  // namespace quon
