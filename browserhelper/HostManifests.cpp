/*
 * Writes and removes the native-messaging host manifests for Firefox and Chromium. HostManifests
 * pairs each manifest's path with its JSON text, both built from the shared fields plus each
 * browser's own allow-list. RegisterHost creates the folders and writes each file through an
 * atomic writer with mode 0644. UnregisterHost deletes each manifest and then prunes the now-empty
 * folders up to that browser's root. Both go through every manifest even after a failure and
 * return false if any step failed.
 */
#include "browserhelper/HostManifests.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "browserhelper/HostNames.h"
#include "platform/fs/AtomicFile.h"
#include "platform/log/Log.h"

namespace quon::browserhelper {
namespace {

namespace fs = std::filesystem;

fs::path HomeFolder() {
  // A relative or unset HOME is not used; the password entry of the effective user comes next, and
  // "/" is the last fallback.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

fs::path ConfigFolder() {
  // As with HOME, only an absolute XDG_CONFIG_HOME counts; otherwise the result is <home>/.config.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return config;
  }
  return HomeFolder() / ".config";
}

std::string FileName() { return std::string(kHostName) + ".json"; }

// Where a browser's settings live: the folders below it that hold the
// manifest are ours to make, and to remove again.
fs::path FirefoxRoot() { return HomeFolder(); }

fs::path ChromiumRoot(const std::optional<fs::path>& userDataDir) {
  // The root is the config folder itself, not its chromium subfolder, so pruning may also remove
  // an empty chromium folder.
  return userDataDir ? *userDataDir : ConfigFolder();
}

fs::path FirefoxManifestPath() { return FirefoxRoot() / ".mozilla" / "native-messaging-hosts" / FileName(); }

fs::path ChromiumManifestPath(const std::optional<fs::path>& userDataDir) {
  // A user data folder given by the caller holds NativeMessagingHosts directly, with no chromium
  // folder in between.
  const fs::path root = userDataDir ? *userDataDir : ConfigFolder() / "chromium";
  return root / "NativeMessagingHosts" / FileName();
}

// Removes the manifest's folder and those above it up to `root`, each only
// while empty (remove refuses a folder that is not), so that what the
// browser or the user keeps there stays.
void RemoveEmptyFolders(const fs::path& manifest, const fs::path& root) {
  // Example with root ~/.config: NativeMessagingHosts gives "chromium/NativeMessagingHosts" and is
  // removed if empty, then chromium gives "chromium", then ~/.config gives "." and the loop stops.
  for (fs::path folder = manifest.parent_path();; folder = folder.parent_path()) {
    const fs::path below = folder.lexically_relative(root);
    // Stops at the root itself ("."), at a folder outside the root (".." first), or when
    // lexically_relative cannot relate the two paths (empty).
    if (below.empty() || below == "." || *below.begin() == "..") break;
    std::error_code ec;
    // remove returns false for a folder that is not empty or is already gone, and pruning stops at
    // the first such folder.
    if (!fs::remove(folder, ec)) break;
  }
}

nlohmann::ordered_json CommonFields(const fs::path& hostPath) {
  // ordered_json keeps these keys in insertion order, and the browser-specific allow-list is added
  // after them.
  return {{"name", kHostName}, {"description", kHostDescription}, {"path", hostPath.string()},
          {"type", "stdio"}};
}

}  // namespace

std::vector<ManifestFile> HostManifests(const fs::path& hostPath,
                                        const std::optional<fs::path>& chromiumUserDataDir) {
  auto firefox = CommonFields(hostPath);
  firefox["allowed_extensions"] = {kFirefoxExtensionId};
  auto chromium = CommonFields(hostPath);
  chromium["allowed_origins"] = {std::string("chrome-extension://") + kChromiumExtensionId + "/"};
  // Two-space indentation with a final newline.
  return {{FirefoxManifestPath(), firefox.dump(2) + "\n"},
          {ChromiumManifestPath(chromiumUserDataDir), chromium.dump(2) + "\n"}};
}

bool RegisterHost(const fs::path& hostPath, const std::optional<fs::path>& chromiumUserDataDir) {
  bool ok = true;
  for (const auto& manifest : HostManifests(hostPath, chromiumUserDataDir)) {
    std::error_code ec;
    // A failure here is kept in ec and stops the write chain below before Open.
    fs::create_directories(manifest.path.parent_path(), ec);
    quon::fs::AtomicFileWriter writer;
    const auto bytes = std::as_bytes(std::span(manifest.text));
    const bool written =
        !ec && writer.Open(manifest.path) && writer.SetMode(0644) &&
        writer.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) &&
        writer.Commit();
    if (!written) {
      // The errno-style value comes from directory creation when that failed, otherwise from the
      // writer.
      const int error = ec ? ec.value() : writer.Error();
      log::Diagnostic("cannot write " + manifest.path.string() + ": " + std::strerror(error) + "\n");
      ok = false;
    }
  }
  return ok;
}

bool UnregisterHost(const std::optional<fs::path>& chromiumUserDataDir) {
  bool ok = true;
  const std::pair<fs::path, fs::path> manifests[] = {
      {FirefoxManifestPath(), FirefoxRoot()},
      {ChromiumManifestPath(chromiumUserDataDir), ChromiumRoot(chromiumUserDataDir)}};
  for (const auto& [path, root] : manifests) {
    std::error_code ec;
    // Removing a manifest that does not exist sets no error, so an absent manifest still goes on
    // to folder pruning.
    fs::remove(path, ec);
    if (ec) {
      log::Diagnostic("cannot remove " + path.string() + ": " + ec.message() + "\n");
      ok = false;
      continue;
    }
    RemoveEmptyFolders(path, root);
  }
  return ok;
}

}  // namespace quon::browserhelper
