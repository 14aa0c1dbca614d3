#pragma once
// The claim "the one converter of this user": the exclusive lock on
// "handoff.lock" beside the hand-off socket. A program takes it first thing,
// before it has a window or a socket, so that starts made at the same moment
// agree at once on which of them opens the window; the others hand their
// arguments to it. The holder later passes the lock to its HandoffServer,
// which then binds the socket.

#include <filesystem>

#include "platform/net/UniqueFd.h"

namespace quon::handoff {

class HandoffLock {
 public:
  enum class Claim {
    kClaimed,      // this program is the one
    kTaken,        // another program of ours holds it
    kUnavailable,  // no lock can be had here (unsafe folder, no file)
  };

  // Movable, not copyable; closing the descriptor ends the lock and wakes
  // the programs waiting on it.

  // Prepares the socket's folder and tries the lock beside `socketPath`
  // without waiting; a lock already held is kept.
  Claim TryClaim(const std::filesystem::path& socketPath);
  bool Held() const { return fd_.Valid(); }
  // The locked descriptor, for the server that goes on holding it; -1 when
  // not held. This object no longer owns it.
  int TakeDescriptor() { return fd_.Release(); }

 private:
  net::UniqueFd fd_;
};

}  // namespace quon::handoff
