// The channel settings file: exact bytes of a new record, what the reader
// takes from each kind of line, and files that cannot be written.

#include "converter/channels/ConduitConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "converter/channels/ChannelFiles.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/InstallAide.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

// The fixture bytes as a string, for comparison with Format.
std::string Golden() {
  const auto bytes = testing::ReadFileBytes(QUON_SOURCE_DIR "/tests/converter/channels/fixtures/new_config.dat");
  return {bytes.begin(), bytes.end()};
}

TEST(ConduitConfigTest, NewRecordGoldenFile) {
  auto config = ConduitConfig_New();
  // The defaults format byte for byte as the fixture; the written file is then compared with the
  // same fixture by cmp.
  EXPECT_EQ(ConduitConfig_Format(*config), Golden());
  testing::TempFolder folder;
  const auto file = folder / "qvconduit_config.dat";
  ASSERT_EQ(ConduitConfig_WriteFile(*config, file), 0);
  testing::RunCommand("cmp '" + file.string() + "' '" QUON_SOURCE_DIR
                      "/tests/converter/channels/fixtures/new_config.dat'");
  // The password lies in plain text: only the owner may read the file.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared; group and others get no access at all.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ConduitConfig_Delete(std::move(config));
}

TEST(ConduitConfigTest, AKilledWriteLeavesNothingAfterTheNextWrite) {
  auto config = ConduitConfig_New();
  testing::TempFolder folder;
  // Afterwards the folder holds only the target file, with no leftover temporary (checked at 809).
  testing::ExpectKilledWritesLeaveNothing(folder.path(), [&] {
    ASSERT_EQ(ConduitConfig_WriteFile(*config, folder / "qvconduit_config.dat"), 0);
  });
  EXPECT_EQ(testing::ListFolder(folder.path()), (std::set<std::string>{"qvconduit_config.dat"}));
  ConduitConfig_Delete(std::move(config));
}

TEST(ConduitConfigTest, SettersAndStringLines) {
  auto config = ConduitConfig_New();
  ConduitConfig_SetProxyAddress(*config, "proxy.local");
  ConduitConfig_SetPublisherPassword(*config, "a=b c");
  ConduitConfig_SetMemoryCardPath(*config, "/home/u/My Card/web.pdb");
  ConduitConfig_SetPublisherUserName(*config, "u");
  ConduitConfig_SetPublisherAddress(*config, "");
  std::string text = ConduitConfig_Format(*config);
  // String keys come out in a fixed order whatever the order they were set in. The address set to
  // "" produces no qpaddress line.
  EXPECT_EQ(text.substr(0, text.find("linkdepth=")),
            "qpusername=u\nqppassword=a=b c\nmcpath=/home/u/My Card/web.pdb\nproxyaddress=proxy.local\n");
  // Every value the writer produces reads back as it was.
  ConduitConfig back;
  // The reader splits at the first "=", so "a=b c" comes back whole.
  ConduitConfig_Parse(back, text);
  EXPECT_EQ(back.publisherUserName, "u");
  EXPECT_EQ(back.publisherPassword, "a=b c");
  EXPECT_EQ(back.memoryCardPath, "/home/u/My Card/web.pdb");
  EXPECT_EQ(back.proxyAddress, "proxy.local");
  // An empty text unsets: the line disappears.
  ConduitConfig_SetProxyAddress(*config, "");
  EXPECT_EQ(ConduitConfig_Format(*config).find("proxyaddress"), std::string::npos);
  // A line end inside a value cannot smuggle in a key of its own.
  ConduitConfig_SetPublisherPassword(*config, "pw\nuseqp=1");
  text = ConduitConfig_Format(*config);
  // The value stops at the line end, and parsing leaves usePublisher at 0, so "useqp=1" is not
  // read as a key.
  EXPECT_NE(text.find("qppassword=pw\n"), std::string::npos);
  ConduitConfig injected;
  ConduitConfig_Parse(injected, text);
  EXPECT_EQ(injected.usePublisher, 0);
}

// Each case parses its bytes into a fresh default config and checks the result against the
// defaults.
TEST(ConduitConfigTest, ReaderLineTable) {
  const ConduitConfig defaults;
  struct Case {
    const char* name;
    std::string bytes;
    void (*check)(const ConduitConfig&, const ConduitConfig&);
  };
  const Case cases[] = {
      {"maxsize alone", "maxsize=0\n",
       [](const ConduitConfig& c, const ConduitConfig& d) {
         EXPECT_EQ(c.maxsize, 0);
         ConduitConfig expected = d;
         expected.maxsize = 0;
         // Comparing whole outputs shows that maxsize is the only field the line changed.
         EXPECT_EQ(ConduitConfig_Format(c), ConduitConfig_Format(expected));
       }},
      {"empty publisher address", "qpaddress=\n",
       [](const ConduitConfig& c, const ConduitConfig&) {
         // Unlike the setter given "", the reader keeps an empty value as set, and Format writes
         // it back.
         ASSERT_TRUE(c.publisherAddress.has_value());
         EXPECT_EQ(*c.publisherAddress, "");
         EXPECT_EQ(ConduitConfig_Format(c).substr(0, 11), "qpaddress=\n");
       }},
      {"hex, octal, case", "useqp=0x1\nlinkdepth=010\nLINKDEPTH=5\n",
       [](const ConduitConfig& c, const ConduitConfig&) {
         EXPECT_EQ(c.usePublisher, 1);
         // "0x1" reads as 1 and "010" as octal 8. The result 8 shows "LINKDEPTH=5" was not
         // applied, so keys are case-sensitive.
         EXPECT_EQ(c.linkdepth, 8);
       }},
      {"value after the first '='", "qppassword=a=b c\n",
       [](const ConduitConfig& c, const ConduitConfig&) { EXPECT_EQ(c.publisherPassword, "a=b c"); }},
      {"600-character value", "mcpath=" + std::string(600, 'x') + "\n",
       [](const ConduitConfig& c, const ConduitConfig&) { EXPECT_EQ(c.memoryCardPath, std::string(600, 'x')); }},
      {"last line without LF, CRLF", "proxyport=3128\r\nqpport=81",
       [](const ConduitConfig& c, const ConduitConfig&) {
         EXPECT_EQ(c.proxyPort, 3128);
         // The CR before LF is not part of the number, and a last line without LF is still read.
         EXPECT_EQ(c.publisherPort, 81);
       }},
      {"no '=', unknown keys, key with a blank", "linkdepth\nfoo=3\nlinkdepth =4\n=5\n\n",
       [](const ConduitConfig& c, const ConduitConfig& d) {
         // Lines with no "=", unknown keys, "linkdepth " with a blank, and an empty key all leave
         // every default in place.
         EXPECT_EQ(ConduitConfig_Format(c), ConduitConfig_Format(d));
       }},
      {"numbers that are not numbers", "maxsize=abc\ncolordepth=\nqpport=-x\n",
       [](const ConduitConfig& c, const ConduitConfig& d) {
         // Text that is not a number, including an empty value, keeps the default rather than
         // becoming 0.
         EXPECT_EQ(ConduitConfig_Format(c), ConduitConfig_Format(d));
       }},
      {"overflow clamps", "maxsize=99999999999\nlinkdepth=-99999999999\n",
       [](const ConduitConfig& c, const ConduitConfig&) {
         EXPECT_EQ(c.maxsize, 2147483647);
         // Out-of-range values clamp to the 32-bit int limits.
         EXPECT_EQ(c.linkdepth, -2147483647 - 1);
       }},
      {"binary bytes", std::string("\0\xff=\x01\nuseproxy=1\x02\n", 17),
       [](const ConduitConfig& c, const ConduitConfig&) { EXPECT_EQ(c.useProxy, 1); }},
      {"empty file", "",
       [](const ConduitConfig& c, const ConduitConfig& d) {
         EXPECT_EQ(ConduitConfig_Format(c), ConduitConfig_Format(d));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConduitConfig config;
    // The "binary bytes" case holds a NUL, so its length is given explicitly. Its garbage line is
    // skipped, and "useproxy=1" followed by 0x02 still yields 1.
    ConduitConfig_Parse(config, c.bytes);
    c.check(config, defaults);
  }
}

TEST(ConduitConfigTest, WhatATransferUses) {
  ConduitConfig c;
  const struct {
    int index;
    int mask;
  } depths[] = {{0, 2}, {1, 10}, {2, 138}, {3, 32906}, {4, 137}, {5, 138}, {-1, 138}};
  // Indexes 0 to 4 each give their own mask; 5 and -1 fall back to the same mask as index 2.
  for (const auto& d : depths) {
    c.colorDepth = d.index;
    EXPECT_EQ(ConduitConfig_ColorDepthMask(c), d.mask) << d.index;
  }
  c.colorDepth = 4;
  c.autoDetectColorDepth = 9;
  // With autoDetectColorDepth at 9, the mask is 9 even though colorDepth is 4.
  EXPECT_EQ(ConduitConfig_ColorDepthMask(c), 9);

  EXPECT_EQ(ConduitConfig_ProxyForUse(c), std::nullopt);
  c.useProxy = 1;
  // A proxy is used only with useProxy set and an address that is present and not empty.
  EXPECT_EQ(ConduitConfig_ProxyForUse(c), std::nullopt);  // no address
  c.proxyAddress = "";
  EXPECT_EQ(ConduitConfig_ProxyForUse(c), std::nullopt);  // "" is no proxy
  c.proxyAddress = "p";
  EXPECT_EQ(ConduitConfig_ProxyForUse(c), "p");
  EXPECT_EQ(ConduitConfig_PublisherForUse(c), std::nullopt);
  c.usePublisher = 1;
  // Enabled with no address of its own, the publisher is the default host.
  EXPECT_EQ(ConduitConfig_PublisherForUse(c), std::string(kDefaultPublisherHost));
  for (const int bad : {0, -1, 65536}) {
    c.proxyPort = c.publisherPort = bad;
    // Ports outside 1 to 65535 fall back to 8080 for the proxy and 80 for the publisher; 65535
    // itself is kept.
    EXPECT_EQ(ConduitConfig_ProxyPortForUse(c), 8080);
    EXPECT_EQ(ConduitConfig_PublisherPortForUse(c), 80);
  }
  c.proxyPort = c.publisherPort = 65535;
  EXPECT_EQ(ConduitConfig_ProxyPortForUse(c), 65535);
  EXPECT_EQ(ConduitConfig_PublisherPortForUse(c), 65535);
}

TEST(ConduitConfigTest, PerUserFileThroughTheHotSyncFolder) {
  testing::TempFolder root;
  std::string error;
  const auto user = hotsync::AddHotSyncUser(root.path(), "Ann", &error);
  ASSERT_TRUE(user) << error;
  const hotsync::InstallAide aide(root.path());
  const auto file = ChannelFilePath(aide, user->id, kConduitConfigFileName);
  ASSERT_TRUE(file);
  // The per-user file sits in that user's folder under the HotSync root.
  EXPECT_EQ(*file, root.path() / user->folder / "qvconduit_config.dat");

  ConduitConfig config;
  // A missing file counts as success and leaves the config untouched.
  EXPECT_EQ(ConduitConfig_Read(config, aide, user->id), 0);  // missing file: no change
  config.maxsize = 5;
  ASSERT_EQ(ConduitConfig_Write(config, aide, user->id), 0);
  ConduitConfig back;
  ASSERT_EQ(ConduitConfig_Read(back, aide, user->id), 0);
  EXPECT_EQ(back.maxsize, 5);

  // No such user: nothing read or written.
  ::testing::internal::CaptureStderr();
  EXPECT_NE(ConduitConfig_Write(config, aide, user->id + 1), 0);
  EXPECT_NE(ConduitConfig_Read(back, aide, user->id + 1), 0);
  // An unknown user id fails both ways and prints a message on stderr.
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

TEST(ConduitConfigTest, ReadOnlyFolderKeepsTheOldFile) {
  testing::TempFolder folder;
  const auto file = folder / "qvconduit_config.dat";
  testing::WriteFileBytes(file, {'m', 'a', 'x', 's', 'i', 'z', 'e', '=', '7', '\n'});
  ::chmod(folder.path().c_str(), 0555);
  // Root writes into any folder: the writer runs as another user then.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Root ignores folder permissions, so a root run drops to uid 65534 first; exit status 9 means
    // that drop failed.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(9);
    ConduitConfig config;
    ::_exit(ConduitConfig_WriteFile(config, file) != 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The child exits with 0 only when the write into the read-only folder failed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod(folder.path().c_str(), 0755);
  const auto bytes = testing::ReadFileBytes(file);
  // The old file is left byte for byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "maxsize=7\n");
  ConduitConfig config;
  ASSERT_EQ(ConduitConfig_ReadFile(config, file), 0);
  // The old file still reads back normally.
  EXPECT_EQ(config.maxsize, 7);
}

}  // namespace
}  // namespace quon
