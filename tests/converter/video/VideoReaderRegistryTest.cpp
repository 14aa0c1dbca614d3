// The reader registry: order, names, support status and readers by extension.

#include <gtest/gtest.h>

#include "FakeVideoReader.h"
#include "converter/video/AviReader.h"
#include "converter/video/QuickTimeReader.h"
#include "converter/video/VideoReaderRegistry.h"

namespace quon::video {
namespace {

// InitSupport must run before GetSupportStatus; afterwards both built-in readers report status 0,
// listed in a fixed order.
TEST(VideoReaderRegistry, ListsAviThenMovie) {
  CVideoReaderRegistry registry;
  registry.InitSupport();
  ASSERT_EQ(registry.GetReaderCount(), 2u);
  const char* name = nullptr;
  const char* ext = nullptr;
  ASSERT_EQ(registry.GetReaderInfo(0, &name, &ext), 0);
  EXPECT_STREQ(name, "Microsoft Video for Windows");
  EXPECT_STREQ(ext, "avi");
  ASSERT_EQ(registry.GetReaderInfo(1, &name, &ext), 0);
  EXPECT_STREQ(name, "Apple QuickTime for Windows");
  EXPECT_STREQ(ext, "mov");
  int status = -1;
  EXPECT_EQ(registry.GetSupportStatus(0, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(registry.GetSupportStatus(1, &status), 0);
  EXPECT_EQ(status, 0);
}

// No InitSupport call is made here, so CreateReader works without it. It matches extensions
// regardless of case but otherwise exactly: an unknown extension, an empty string or a trailing
// space each give kVideoNoMoreFrames and no reader.
TEST(VideoReaderRegistry, CreatesReadersByExtension) {
  CVideoReaderRegistry registry;
  struct Case { const char* ext; int result; bool avi; };
  const Case cases[] = {
      {"AVI", 0, true}, {"avi", 0, true}, {"Mov", 0, false}, {"mpg", kVideoNoMoreFrames, false},
      {"", kVideoNoMoreFrames, false}, {"avi ", kVideoNoMoreFrames, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CVideoReader> reader;
    EXPECT_EQ(registry.CreateReader(c.ext, &reader), c.result) << c.ext;
    if (c.result == 0) {
      ASSERT_NE(reader, nullptr);
      // Each successful case must give exactly one of the two reader classes, checked both ways
      // with dynamic_cast.
      EXPECT_EQ(dynamic_cast<CAVIReader*>(reader.get()) != nullptr, c.avi) << c.ext;
      EXPECT_EQ(dynamic_cast<CQuickTimeReader*>(reader.get()) != nullptr, !c.avi) << c.ext;
    }
  }
  std::unique_ptr<CVideoReader> reader;
  // A null extension or a null output pointer gives kVideoBadArgument.
  EXPECT_EQ(registry.CreateReader(nullptr, &reader), kVideoBadArgument);
  EXPECT_EQ(registry.CreateReader("avi", nullptr), kVideoBadArgument);
}

// Refuses the first index past the count, indexes that equal 0 or 1 when cut to 16 bits (65536,
// 65537) and SIZE_MAX. Such indexes must never reach a real reader.
TEST(VideoReaderRegistry, IndexesAreCheckedWhole) {
  CVideoReaderRegistry registry;
  registry.InitSupport();
  const char* name = nullptr;
  int status = 0;
  for (size_t index : {size_t{2}, size_t{65536}, size_t{65536 + 1}, SIZE_MAX}) {
    EXPECT_EQ(registry.GetReaderInfo(index, &name, nullptr), kVideoNoMoreFrames) << index;
    EXPECT_EQ(registry.GetSupportStatus(index, &status), kVideoNoMoreFrames) << index;
  }
}

// A registry built from injected readers reports no status until InitSupport runs. After that it
// keeps whatever each reader's InitSupport returned, here the fake's kVideoFailed.
TEST(VideoReaderRegistry, InjectedReadersKeepTheirSupportStatus) {
  std::vector<std::unique_ptr<CVideoReader>> readers;
  auto failing = std::make_unique<test::FakeVideoReader>(15.0f, 1);
  failing->initResult = kVideoFailed;
  failing->extension = "fak";
  readers.push_back(std::move(failing));
  CVideoReaderRegistry registry(std::move(readers));
  int status = 0;
  EXPECT_EQ(registry.GetSupportStatus(0, &status), kVideoNoMoreFrames);  // not started yet
  registry.InitSupport();
  EXPECT_EQ(registry.GetSupportStatus(0, &status), 0);
  EXPECT_EQ(status, kVideoFailed);
  // The support status is not consulted when a reader is made.
  std::unique_ptr<CVideoReader> reader;
  // The uppercase lookup still finds the fake's lowercase extension.
  EXPECT_EQ(registry.CreateReader("FAK", &reader), 0);
  EXPECT_NE(reader, nullptr);
}

}  // namespace
}  // namespace quon::video
