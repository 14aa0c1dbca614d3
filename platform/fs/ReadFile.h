#pragma once
// Whole-file reading with a size cap, close-on-exec, so a program started
// meanwhile never inherits the descriptor.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quon::fs {

// Reads the whole file into `bytes`. 0; ENOENT when it does not exist; EFBIG
// when it is larger than `maxBytes`; another errno when it cannot be read
// (`bytes` is empty then).
int ReadFileCapped(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes);

}  // namespace quon::fs
