#include "converter/server/BookmarkPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

using namespace quon;
using quon::testing::ListFolder;
using quon::testing::ReadFileText;
using quon::testing::WriteFileText;
using quon::testing::TempFolder;

// Every call is given this fixed time value.
constexpr std::int64_t kNow = 1'700'000'000;

TEST(BookmarkPage, HeaderListAndFooter) {
  TempFolder folder;
  WriteFileText(folder / "bookheader.html", "<html><head><title>Bookmarks</title></head>\n");
  WriteFileText(folder / "bookfooter.html", "\n<!-- end -->\n");
  // "guest user" finds the entry guest_user, and the title the_a is written as "the a".
  WriteFileText(folder / "quonuserlist", "guest_user {\n   bookmark = http://a/ the_a\n}\n");
  std::atomic<std::uint32_t> counter{4321};

  const auto page = CreateBookmarkPage(folder.path(), counter, "guest user", kNow);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->file, folder / "qptmp321.html");
  EXPECT_EQ(page->address, "file://" + (folder / "qptmp321.html").string());
  EXPECT_EQ(ReadFileText(page->file),
            "<html><head><title>Bookmarks</title></head>\n"
            "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n<li><a href = \"http://a/\">the a</a></li>\n"
            "</ul></body></html>\n<!-- end -->\n");
  struct stat st{};
  ASSERT_EQ(::stat(page->file.c_str(), &st), 0);
  // Only the owner may read or write the page.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An unknown user gets Default's list; without header and footer only the list.
  std::filesystem::remove(folder / "bookheader.html");
  std::filesystem::remove(folder / "bookfooter.html");
  const auto other = CreateBookmarkPage(folder.path(), counter, "stranger", kNow);
  ASSERT_TRUE(other);
  EXPECT_EQ(ReadFileText(other->file), "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n</ul></body></html>");
}

// Starting at 998, the 50 names run 998, 999 and then wrap to 0 through 47; the set must hold 50
// distinct files.
TEST(BookmarkPage, ParallelPagesGetTheirOwnFiles) {
  TempFolder folder;
  std::atomic<std::uint32_t> counter{998};
  std::vector<std::thread> threads;
  std::mutex lock;
  std::set<std::filesystem::path> files;
  for (int t = 0; t < 50; ++t) {
    threads.emplace_back([&] {
      const auto page = CreateBookmarkPage(folder.path(), counter, "Default", kNow);
      ASSERT_TRUE(page);
      const std::lock_guard<std::mutex> guard(lock);
      files.insert(page->file);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(files.size(), 50u);
  EXPECT_TRUE(files.count(folder / "qptmp998.html") && files.count(folder / "qptmp0.html"));
}

// qptmp5.html is a link and qptmp6.html an existing file, so both are passed over and the page
// becomes qptmp7.html without changing either target.
TEST(BookmarkPage, NeverWritesThroughALinkOrOverAFile) {
  TempFolder folder;
  WriteFileText(folder / "victim", "keep");
  ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "qptmp5.html").c_str()), 0);
  WriteFileText(folder / "qptmp6.html", "someone else's");
  std::atomic<std::uint32_t> counter{5};
  const auto page = CreateBookmarkPage(folder.path(), counter, "Default", kNow);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->file, folder / "qptmp7.html");
  EXPECT_EQ(ReadFileText(folder / "victim"), "keep");
  EXPECT_EQ(ReadFileText(folder / "qptmp6.html"), "someone else's");
}

TEST(BookmarkPage, AddressAndStalePages) {
  // Only % is escaped, as %25; the space stays as it is.
  EXPECT_EQ(FileAddressOf("/home/a b/100%/q.html"), "file:///home/a b/100%25/q.html");
  TempFolder folder;
  // Only qptmp followed by digits and .html counts as a stale page; the other names must survive
  // the cleanup.
  for (const char* name : {"qptmp1.html", "qptmp999.html", "qptmp.html", "qptmpx.html", "quonuserlist", "qptmp2.htm"}) {
    WriteFileText(folder / name, "x");
  }
  RemoveStaleBookmarkPages(folder.path());
  EXPECT_EQ(ListFolder(folder.path()),
            (std::set<std::string>{"qptmp.html", "qptmpx.html", "quonuserlist", "qptmp2.htm"}));
  std::atomic<std::uint32_t> counter{0};
  EXPECT_FALSE(CreateBookmarkPage(folder / "missing", counter, "Default", kNow));
}

}  // namespace
