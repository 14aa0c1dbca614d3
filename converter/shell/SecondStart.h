#pragma once
// A second start of the program while one already runs: like other desktop
// programs it hands its arguments (a file, -c -a <address>, -u <user>, a page
// option) to the running one, which comes to the front and opens them, and
// ends. Only when no program of ours runs, or the running one cannot answer,
// does it open a window of its own. Two windows would each keep their own
// copy of the URL lists and overwrite each other's saves.

#include <filesystem>
#include <string>
#include <vector>

namespace quon::shell {

// The arguments as the running program is to read them: empty ones dropped,
// a first one that names a file made absolute against `currentFolder` (the
// running program's own folder may differ).
std::vector<std::string> ArgumentsForRunningProgram(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& currentFolder);

// True once a running program took the arguments: this one ends. False when
// none runs or it did not take them: this one starts.
bool HandArgumentsToRunningProgram(const std::vector<std::string>& arguments);

}  // namespace quon::shell
