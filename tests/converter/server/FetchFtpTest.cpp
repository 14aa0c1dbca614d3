// ftp addresses through curl: documents are guessed like untyped ones.
#include <gtest/gtest.h>

#include "tests/converter/server/FetchTestSupport.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using testing::ChildProcess;
using testing::EngineHarness;
using testing::OutputText;
using testing::TempFolder;

// The ftp origin is a Python script that serves the folder and prints "PORT n" once it listens;
// the base address is built from that number. An ftp answer brings no type, so "page", which has
// no suffix, is guessed as hypertext from its opening tag, while notes.txt is taken as plain text
// by its suffix.
TEST(FetchFtpTest, FilesAreFetchedAndGuessed) {
  TempFolder folder;
  const std::string page = "<HTML><body><p>from ftp</p></body></html>";
  testing::WriteFileBytes(folder / "page", std::vector<std::uint8_t>(page.begin(), page.end()));
  testing::WriteFileBytes(folder / "notes.txt", {'n', 'o', 't', 'e', 's'});
  ChildProcess ftp({"/usr/bin/python3", testing::ServerTestFile("fetch_ftp_origin.py"), folder.path().string()});
  const std::string line = ftp.readLine();
  // rfind from position 0 tests the prefix only; on failure the message shows what the script
  // printed instead.
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const std::string base = "ftp://127.0.0.1:" + line.substr(5) + "/";

  EngineHarness engine;
  auto r = engine.fetch(base + "page");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->contentKind, ServerContentKind::kHypertext);
  r = engine.fetch(base + "notes.txt");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->contentKind, ServerContentKind::kPlainText);  // by its suffix
  EXPECT_EQ(OutputText(*r), "notes");
  r = engine.fetch(base + "missing");
  ASSERT_NE(r, nullptr);
  // A file the server lacks ends with -404, the status FtpStatus gives to a remote file that is
  // not found.
  EXPECT_EQ(r->status, -404);
}

}  // namespace
}  // namespace quon
