// The private folder that holds the converter's library policy while the
// library starts: a converter killed in that moment leaves it behind, and
// the next start removes it, never the folder of a converter still starting.
// The library starts once per process, so each start runs in a child.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ImageTestSupport.h"
#include "converter/convert/ImageLibrary.h"
#include "platform/net/UniqueFd.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// Starts the library in a child whose temporary folder is `folder`; its
// exit code is 0 when the library started with its policy gone again.
int StartLibraryIn(const fs::path& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", folder.c_str(), 1);
    image_library::Initialize("test");
    _exit(std::getenv("MAGICK_CONFIGURE_PATH") == nullptr ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

fs::path MakeFolder(const fs::path& path, bool withPolicy) {
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_all);
  if (withPolicy) std::ofstream(path / "policy.xml") << "<policymap>\n</policymap>\n";
  return path;
}

TEST(ImagePolicyFolder, StartRemovesFoldersOfKilledConvertersOnly) {
  const fs::path tmp = image_test::TempDir() / "tmp";
  fs::create_directories(tmp);
  // Killed after the policy was written, and right after the folder was made.
  MakeFolder(tmp / "quon-magick-Ab3dE9", true);
  MakeFolder(tmp / "quon-magick-zz0000", false);
  // A converter starting at this moment holds its folder locked.
  const fs::path live = MakeFolder(tmp / "quon-magick-Live01", true);
  const net::UniqueFd held(open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.Valid());
  ASSERT_EQ(flock(held.Get(), LOCK_EX | LOCK_NB), 0);
  // Not of this program's making.
  MakeFolder(tmp / "quon-magick-notours", true);
  std::ofstream(tmp / "quon-magick-File01") << "x";
  std::set<std::string> kept{"quon-magick-notours", "quon-magick-File01"};
  // Another user's, as a shared /tmp shows them (only root can make one).
  if (geteuid() == 0) {
    const fs::path other = MakeFolder(tmp / "quon-magick-Other1", true);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    kept.insert("quon-magick-Other1");
  }

  ASSERT_EQ(StartLibraryIn(tmp), 0);
  std::set<std::string> withLive = kept;
  withLive.insert("quon-magick-Live01");
  EXPECT_EQ(quon::testing::ListFolder(tmp), withLive);
  EXPECT_TRUE(fs::exists(live / "policy.xml"));

  // Once that converter is gone, its folder goes at the next start too, and
  // no start leaves one of its own.
  flock(held.Get(), LOCK_UN);
  ASSERT_EQ(StartLibraryIn(tmp), 0);
  EXPECT_EQ(quon::testing::ListFolder(tmp), kept);
}

}  // namespace
}  // namespace quon
