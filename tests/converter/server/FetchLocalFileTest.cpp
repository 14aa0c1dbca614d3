// file: addresses are read by the engine itself: regular files only, and the
// page-like ones converted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "converter/server/LocalFileLoader.h"
#include "tests/converter/server/FetchTestSupport.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using testing::EngineHarness;
using testing::OutputText;
using testing::TempFolder;

// Writes the text as raw bytes, with no newline added.
void Write(const std::filesystem::path& path, const std::string& text) {
  testing::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// LocalFilePath turns a file address into a path, or into an empty string when it refuses the
// address. It accepts one slash or three, and a host only when it is localhost in any case. It
// refuses relative paths and an escaped NUL. It decodes escapes exactly once, so "%252F" becomes
// "%2F" and not "/".
TEST(LocalFileTest, AddressFormsAndHosts) {
  EXPECT_EQ(fetch::LocalFilePath("file:/tmp/a%20b"), "/tmp/a b");
  EXPECT_EQ(fetch::LocalFilePath("file:///tmp/x"), "/tmp/x");
  EXPECT_EQ(fetch::LocalFilePath("FILE://LocalHost/tmp/x"), "/tmp/x");
  EXPECT_EQ(fetch::LocalFilePath("file://otherhost/tmp/x"), "");
  EXPECT_EQ(fetch::LocalFilePath("file:relative"), "");
  EXPECT_EQ(fetch::LocalFilePath("file:/tmp/x%00y"), "");
  EXPECT_EQ(fetch::LocalFilePath("file:/tmp/100%25"), "/tmp/100%");  // decoded once only
  EXPECT_EQ(fetch::LocalFilePath("file:/tmp/%252F"), "/tmp/%2F");
}

// With maxBodyBytes at 2000, the 2001-byte big.txt fails with -1. The fifo, the folder itself and
// a missing name also give -1, because only regular files are read. An empty file gives 204.
TEST(LocalFileTest, EngineReadsRegularFilesOnly) {
  TempFolder folder;
  Write(folder / "page.html", "<html lang=en><body><p>local page</p></body></html>");
  Write(folder / "notes.TXT", "just text");
  Write(folder / "raw.bin", "<html lang=en>not guessed as html");
  Write(folder / "guessed", "<HTML><p>guessed</p>");
  Write(folder / "empty.html", "");
  Write(folder / "big.txt", std::string(2001, 'x'));
  Write(folder / "with blank.txt", "blank name");
  // The FIFO must be created, or its case would only repeat the missing-file case.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  ::utimensat(AT_FDCWD, (folder / "notes.TXT").c_str(), std::array<timespec, 2>{{{1000, 0}, {1000, 0}}}.data(), 0);

  FetchEngineOptions options;
  options.maxBodyBytes = 2000;
  EngineHarness engine(testing::ConverterSettings(), options);
  const std::string base = "file://" + folder.path().string() + "/";
  using K = ServerContentKind;
  struct Case {
    std::string name;
    int status;
    K kind;
  } cases[] = {
      {"page.html", 200, K::kHypertext},  // by its suffix, though the guess would refuse it
      {"notes.TXT", 200, K::kPlainText},
      {"raw.bin", 200, K::kNone},
      {"guessed", 200, K::kHypertext},
      {"empty.html", 204, K::kNone},
      {"big.txt", -1, K::kNone},
      {"with blank.txt", 200, K::kPlainText},  // escaped to %20, decoded by the reader
      {"fifo", -1, K::kNone},
      {"", -1, K::kNone},  // the folder
      {"missing", -1, K::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = engine.fetch(base + c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
    // The kind is compared only for positive statuses.
    if (c.status > 0) {
      EXPECT_EQ(r->contentKind, c.kind);
    }
  }
  // The one-slash form reaches the same file. utimensat set its modification time to 1000, and
  // "just text" is 9 bytes, which gives lastModified 1000 and contentLength 9.
  auto notes = engine.fetch("file:" + folder.path().string() + "/notes.TXT");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(OutputText(*notes), "just text");
  EXPECT_EQ(notes->lastModified, 1000);
  EXPECT_EQ(notes->contentLength, 9);
  // A host other than localhost is refused before anything is read, just as LocalFilePath returns
  // an empty path for it.
  EXPECT_EQ(engine.fetch("file://elsewhere" + folder.path().string() + "/notes.TXT")->status, -1);
}

}  // namespace
}  // namespace quon
