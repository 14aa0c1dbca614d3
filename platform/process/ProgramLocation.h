#pragma once
// Where our helper programs are found: beside the running executable first
// (the build tree and an installed bin folder alike), then on PATH; never the
// current folder.

#include <filesystem>
#include <string_view>

namespace quon::process {

// The folder of the running executable, or empty if /proc cannot tell.
std::filesystem::path OwnExecutableFolder();

// The first executable file called `name` beside us or on PATH, or empty.
std::filesystem::path FindHelperProgram(std::string_view name);

}  // namespace quon::process
