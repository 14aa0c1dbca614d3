#pragma once
// A second start of the program while one already runs: like other desktop
// programs it hands its arguments (a file, -c -a <address>, -u <user>, a page
// option) to the running one, which comes to the front and opens them, and
// ends. Two windows would each keep their own copy of the URL lists and
// overwrite each other's saves, so a start claims "the one program of this
// user" (the hand-off lock) before anything else: starts made at the same
// moment, by hand or by the browser helper, agree on one window even before
// its socket listens. Only when the running program does not answer at all
// does a second one open a window of its own.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handoff/HandoffLock.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::shell {

// The arguments as the running program is to read them: empty ones dropped,
// a first one that names a file made absolute against `currentFolder` (the
// running program's own folder may differ).
std::vector<std::string> ArgumentsForRunningProgram(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& currentFolder);

struct StartClaim {
  enum class Role {
    kHandedOver,  // the running program took the arguments: this one ends
    kFirst,       // this one holds the claim: it opens the window
    kAlone,       // the running program did not answer: a window all the same
  };
  Role role = Role::kAlone;
  handoff::HandoffLock lock;  // held for kFirst
};

// Claims the lock beside `socketPath` or, while another program holds it,
// waits up to `socketWait` for its socket and hands it the arguments (made
// ready by ArgumentsForRunningProgram). A holder that ends before it listens
// leaves the claim to this one.
StartClaim ClaimOrHandOver(const std::vector<std::string>& arguments, const std::filesystem::path& socketPath,
                           std::chrono::milliseconds socketWait = handoff::kStartingConverterWait);

// The same for this process's arguments, at the user's socket and in its
// current folder.
StartClaim ClaimOrHandOver(const std::vector<std::string>& arguments);

}  // namespace quon::shell
