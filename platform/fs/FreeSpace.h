#pragma once
// Room left on a file system for an unprivileged writer.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quon::fs {

// The bytes a user may still write in `folder`'s file system; nullopt when
// the file system does not say.
std::optional<std::uint64_t> AvailableBytes(const std::filesystem::path& folder);

}  // namespace quon::fs
