// Pictures whose pixels go to the temporary folder (beyond the library's
// memory limit) when that folder is small or cannot be written: the load
// fails cleanly, says what happened and leaves no file there. Each case runs
// in a child process with its own mount namespace and a tmpfs of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "ImageTestSupport.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

constexpr int kCannotMount = 77;
constexpr int kFilesLeft = 100;  // added to the status when magick-* files remain

bool HasLibraryFiles(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with("magick-")) return true;
  }
  return false;
}

// Loads `picture` in a child whose TMPDIR is a fresh tmpfs of `megabytes` at
// `folder` (read-only if asked), with the library's memory limit lowered so
// that the pixels must go there. The child's exit code is the engine status
// (plus kFilesLeft when library files remain in the folder); -signal when a
// signal ended it.
int LoadWithTemporaryFolder(const fs::path& picture, const fs::path& folder, int megabytes,
                            bool readOnly) {
  ImageEngine_initialize("test");
  fs::create_directories(folder);
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0,
              ("size=" + std::to_string(megabytes) + "m").c_str()) != 0) {
      _exit(kCannotMount);
    }
    setenv("TMPDIR", folder.c_str(), 1);
    Magick::ResourceLimits::memory(4u << 20);
    ImageSlot slot;
    const int status = ImageEngine_loadFromFile(picture.c_str(), &slot);
    slot.reset();
    _exit(status + (HasLibraryFiles(folder) ? kFilesLeft : 0));
  }
  int wait = 0;
  if (pid < 0 || waitpid(pid, &wait, 0) != pid) return -1000;
  if (WIFSIGNALED(wait)) return -WTERMSIG(wait);
  return WEXITSTATUS(wait);
}

fs::path Picture() {
  // 2000 x 2000: 32 MB of pixels, four times the small folder.
  static const fs::path picture = image_test::MakeFile("plasma2000.png", "-seed 1 -size 2000x2000 plasma:");
  return picture;
}

// A memory-mapped pixel file that its file system cannot back used to kill
// the whole program with SIGBUS; now the load fails and cleans up.
TEST(ImageTempFolder, ShortFolderFailsTheLoadNotTheProgram) {
  const int result = LoadWithTemporaryFolder(Picture(), image_test::TempDir() / "short", 8, false);
  if (result == kCannotMount) GTEST_SKIP() << "no tmpfs mount allowed here";
  ASSERT_GE(result, 0) << "killed by signal " << -result;
  EXPECT_LT(result, kFilesLeft) << "library files left in the folder";
  EXPECT_EQ(result, kImageNoTemporarySpace);
}

// A temporary folder that cannot be written is no damaged picture either.
TEST(ImageTempFolder, ReadOnlyFolderIsReportedAsSuch) {
  const int result = LoadWithTemporaryFolder(Picture(), image_test::TempDir() / "readonly", 8, true);
  if (result == kCannotMount) GTEST_SKIP() << "no tmpfs mount allowed here";
  ASSERT_GE(result, 0) << "killed by signal " << -result;
  EXPECT_EQ(result, kImageNoTemporarySpace);
}

// The folder the library writes to: TMPDIR, else /tmp.
TEST(ImageTempFolder, FolderNamedInMessages) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/some/where", 1);
  EXPECT_EQ(ImageEngine_temporaryFolder(), "/some/where");
  unsetenv("TMPDIR");
  EXPECT_EQ(ImageEngine_temporaryFolder(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace quon
