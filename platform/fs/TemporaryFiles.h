#pragma once
// Temporary files that no crash leaves behind for long. Where the folder's
// file system has them, a temporary is an unnamed file (O_TMPFILE): a killed
// writer leaves nothing, and the file gets a name only once it is complete.
// Elsewhere (memory cards are usually FAT) a temporary has a name its writer
// recognises, and holds an exclusive flock for as long as its writer lives:
// a temporary that nobody holds locked was left by a killed writer, and the
// next writer of the same target removes it. Private temporary folders
// follow the same rule.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quon::fs {

// Tests turn unnamed files off to run the named fallback on any file system.
void ForceNamedTemporariesForTesting(bool force);

// An unnamed file in `folder`, opened with `flags` (O_WRONLY or O_RDWR; with
// O_EXCL it can never get a name) and `mode`, close-on-exec and locked. -1
// (errno set) when the folder's file system cannot make one, or the file
// could not be named later.
int OpenUnnamedFile(const std::filesystem::path& folder, int flags, mode_t mode);

// Gives an unnamed file (opened without O_EXCL) the name `path`, which must
// not exist yet: 0, EEXIST when it does, or another errno.
int NameUnnamedFile(int fd, const std::filesystem::path& path);

// Creates `path` exclusively (never through a symbolic link), close-on-exec,
// and takes its lock. -1 with errno; EEXIST also when a cleaner removed the
// new file meanwhile, so callers simply try another name.
int CreateLockedFile(const std::filesystem::path& path, int flags, mode_t mode);

// Removes the regular files in `folder` whose names `isTemporary` accepts and
// whose writers are gone (nobody holds their lock). Best effort.
void RemoveAbandonedTemporaries(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& isTemporary);

// A private folder (mode 0700) made from `pattern` (ending in "XXXXXX", as
// for mkdtemp), locked for as long as `fd` stays open: a folder that nobody
// holds locked was left by a killed process. Its remover closes `fd` only
// after the folder is gone.
struct LockedFolder {
  std::filesystem::path path;
  int fd = -1;
};
// Empty path and fd -1 (errno set) when no folder could be made.
LockedFolder CreateLockedFolder(const std::filesystem::path& pattern);

// Removes the folders in `parent` (with their contents) that belong to this
// user, whose names `isTemporary` accepts and whose makers are gone (nobody
// holds their lock). Best effort.
void RemoveAbandonedFolders(const std::filesystem::path& parent,
                            const std::function<bool(std::string_view name)>& isTemporary);

// `length` random characters from [0-9a-z], for temporary names.
std::string RandomNameSuffix(std::size_t length);
// True when `text` is exactly such a suffix.
bool IsRandomNameSuffix(std::string_view text, std::size_t length);

}  // namespace quon::fs
