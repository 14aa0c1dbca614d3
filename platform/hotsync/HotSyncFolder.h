#pragma once
// Where the HotSync desktop folder lives and how users are added to it.
//
//   <root>/users                   the users file (UsersFile.h)
//   <root>/<folder>/               a user's channel files (qvconduit*.dat)
//   <root>/<folder>/install/       files queued for the user's next HotSync
//   <root>/.tmp/                   staging for installs on file systems without unnamed files

#include <filesystem>
#include <optional>
#include <string>

#include "platform/hotsync/UsersFile.h"

namespace quon::hotsync {

// $QUON_HOTSYNC_ROOT, else the "HotSync Path" setting, else
// ${XDG_DATA_HOME:-~/.local/share}/quon-hotsync. Empty or relative values
// are skipped.
std::filesystem::path HotSyncRoot(const std::optional<std::string>& settingsPath);

// The layer is usable when its root is a directory.
bool HotSyncAvailable(const std::filesystem::path& root);

std::filesystem::path UsersFilePath(const std::filesystem::path& root);

// A folder name for a new user: characters outside [A-Za-z0-9._-] become '_',
// a leading '.' becomes '_'.
std::string FolderNameForUser(const std::string& name);

// Adds a user: creates the root and the users file when missing, picks a
// random unused id and a folder name no other user has, appends the line
// under a lock (temp file + rename) and creates the user's install folder.
// Returns the user, or nullopt with a reason in *error.
std::optional<HotSyncUser> AddHotSyncUser(const std::filesystem::path& root,
                                          const std::string& name, std::string* error);

}  // namespace quon::hotsync
