#pragma once
// Where a HotSync user's channel files live (the user's folder in the HotSync
// desktop folder) and how they are read: whole, as bytes, with a size cap.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

namespace hotsync {
class InstallAide;
}

inline constexpr std::string_view kHotSyncListFileName = "qvconduit.dat";
inline constexpr std::string_view kMemoryCardListFileName = "qvconduit_mc.dat";
inline constexpr std::string_view kConduitConfigFileName = "qvconduit_config.dat";

// <user folder>/<name> for the HotSync user with this id; nullopt when there
// is no such user (or no users file).
std::optional<std::filesystem::path> ChannelFilePath(const hotsync::InstallAide& aide,
                                                     std::uint32_t userId, std::string_view name);

// Reads the whole file into `bytes`. 0; ENOENT when it does not exist; EFBIG
// when it is larger than `maxBytes`; another errno when it cannot be read.
int ReadChannelFile(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes);

}  // namespace quon
