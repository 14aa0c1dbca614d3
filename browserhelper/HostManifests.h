#pragma once
// The files that tell the browsers where the helper lives and which extension
// may start it, written for the current user:
//   Firefox   ~/.mozilla/native-messaging-hosts/<host>.json
//   Chromium  ${XDG_CONFIG_HOME:-~/.config}/chromium/NativeMessagingHosts/<host>.json,
//             or <DIR>/NativeMessagingHosts/<host>.json for a browser started
//             with --user-data-dir=DIR

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quon::browserhelper {

struct ManifestFile {
  std::filesystem::path path;
  std::string text;
};

// Both manifests for a helper at `hostPath` (absolute).
std::vector<ManifestFile> HostManifests(const std::filesystem::path& hostPath,
                                        const std::optional<std::filesystem::path>& chromiumUserDataDir);

// Writes the manifests (each atomically, mode 0644, folders created as
// needed). False, with a diagnostic line for each failure, when any could
// not be written.
bool RegisterHost(const std::filesystem::path& hostPath,
                  const std::optional<std::filesystem::path>& chromiumUserDataDir);

// Removes the manifests; ones already gone are fine. The folders that held
// them go too while empty, up to (not including) the home folder, the
// config folder or the browser's user data folder.
bool UnregisterHost(const std::optional<std::filesystem::path>& chromiumUserDataDir);

}  // namespace quon::browserhelper
