/*
 * Tests the users file. Password_digest and its '@'..'O' text form are checked against Python's
 * hashlib, and FormatUsersFile and ParseUsersFile are checked as exact inverses. Further tests
 * cover how the reader handles malformed lines and the status constants returned by
 * UserList_checkURL, UserList_checkPassword and UserList_bookmarkPage, which read the file by
 * path. Every call takes kNow as the current time, so idle expiry is deterministic. Each test
 * keeps its files in its own TempFolder. bookmarkPage may rewrite the file to add a Default user,
 * and the tests check that this happens once, with mode 0600, never over a file too large to read,
 * and without tearing the file under parallel calls.
 */
#include "converter/server/UserList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace quon;
using quon::testing::ReadFileText;
using quon::testing::WriteFileText;
using quon::testing::RunCommand;
using quon::testing::TempFolder;

// Any fixed time works; expiry depends only on kUserIdleSeconds added to it.
constexpr std::int64_t kNow = 1'700'000'000;

// The digest as Python's hashlib writes it, each hex digit 0-f moved to '@'-'O'.
std::string PythonDigest(const std::string& password) {
  // The password goes in as argv[1] inside single quotes, and end='' keeps a newline out of the
  // output, so the result is exactly the 32 characters of the mapped hex digest.
  return RunCommand("python3 -c \"import hashlib,sys; h=hashlib.md5(sys.argv[1].encode()).hexdigest(); "
                    "print(''.join(chr(64+int(c,16)) for c in h), end='')\" '" + password + "'");
}

TEST(UserList, DigestAgreesWithPython) {
  // The cases cover an empty password, a blank inside one and UTF-8 bytes, which Python's default
  // encode and the C++ side must hash as the same bytes.
  for (const std::string password : {"", "secret", "pass word", "\xC3\xA9t\xC3\xA9"}) {
    const std::string encoded = Password_encode(Password_digest(password));
    EXPECT_EQ(encoded, PythonDigest(password)) << password;
    EXPECT_EQ(Password_decode(encoded), Password_digest(password));
  }
  EXPECT_EQ(Password_encode(PasswordDigest{}), std::string(32, '@'));
  // Anything but 32 characters of '@'..'O' is no digest: nobody can log in.
  EXPECT_EQ(Password_decode(std::string(31, 'A')), PasswordDigest{});
  // 'P' is one past 'O', so a string of the right length with one character out of range also
  // decodes to the empty digest.
  EXPECT_EQ(Password_decode(std::string(31, 'A') + "P"), PasswordDigest{});
  EXPECT_EQ(Password_decode(std::string(33, 'A')), PasswordDigest{});
}

TEST(UserList, WrittenAndReadBack) {
  UserList list;
  User& guest = list.AddUser("guest user", kNow);
  guest.digest = Password_digest("pw");
  // The first flag makes a prefix rule, which is written with a trailing '*'. The all-true rule is
  // written with 'XD', and the flagless rule is written as an exact address with nothing after it.
  guest.rules.push_back({"host/", true, false, false});
  guest.rules.push_back({"host/x/", true, true, true});
  guest.rules.push_back({"host/page", false, false, false});
  guest.bookmarks.push_back({"http://news.example/", "daily news"});
  // A 70-character name is written cut to 64 characters, and a user without a digest gets 32 '@'
  // as its password. Blanks in names and titles are written as '_' and read back as blanks.
  list.AddUser(std::string(70, 'n'), kNow);

  const std::string text = FormatUsersFile(list);
  EXPECT_EQ(text,
            "guest_user {\n"
            "   password = " + PythonDigest("pw") + "\n"
            "   url = http://host/*   \n"
            "   url = http://host/x/*   XD\n"
            "   url = http://host/page   \n"
            "   bookmark = http://news.example/ daily_news\n"
            "}\n" +
                std::string(64, 'n') + " {\n   password = " + std::string(32, '@') + "\n}\n");

  // Reading the formatted text must give back the same users, which is why formatting the result
  // again reproduces the text exactly.
  UserList read = ParseUsersFile(text, kNow);
  ASSERT_EQ(read.users.size(), 2u);
  const User& back = read.users.front();
  EXPECT_EQ(back.name, "guest user");
  EXPECT_EQ(back.digest, guest.digest);
  ASSERT_EQ(back.rules.size(), 3u);
  EXPECT_EQ(back.rules[1].text, "host/x/");
  EXPECT_TRUE(back.rules[1].prefix && back.rules[1].x && back.rules[1].deny);
  ASSERT_EQ(back.bookmarks.size(), 1u);
  EXPECT_EQ(back.bookmarks[0].title, "daily news");
  // A 64-character name is found by any name with the same first 64.
  EXPECT_NE(read.FindUser(std::string(64, 'n') + "tail", kNow), nullptr);
  EXPECT_EQ(FormatUsersFile(read), text);
}

TEST(UserList, AKilledWriteLeavesNothingAfterTheNextWrite) {
  TempFolder folder;
  const auto file = folder / "quonuserlist";
  // Whatever the helper does around the write, the folder must afterwards hold only the users
  // file, with no leftover temporary.
  quon::testing::ExpectKilledWritesLeaveNothing(folder.path(), [&] {
    UserList list;
    list.AddUser("guest", kNow).bookmarks.push_back({"http://news.example/", "news"});
    ASSERT_EQ(UserList_write(list, file), kUserAllowed);
  });
  EXPECT_EQ(quon::testing::ListFolder(folder.path()), (std::set<std::string>{"quonuserlist"}));
}

TEST(UserList, ReaderSurvivesOddFiles) {
  const std::string text =
      "\n"
      "   \n"
      "Default {\n"
      "   password = tooshort\n"
      "   url = ftp://x\n"
      "   url = http://\n"
      "   bookmark\n"
      "   colour = red\n"
      "   bookmark = http://a/ " + std::string(800, 't') + "\n"
      "}\n"
      "second {\n"
      "   bookmark = http://b/ b\n";  // no "}": the file just ends
  // Expected below: a password that is not 32 characters of '@'..'O' gives the empty digest, and
  // url lines that are not usable become '___'. A 'bookmark' line without '=' gives an empty
  // address, the 'colour' key adds nothing, and a missing closing brace still keeps the last user.
  const UserList list = ParseUsersFile(text, kNow);
  ASSERT_EQ(list.users.size(), 2u);
  const User& first = list.users.front();
  EXPECT_EQ(first.name, "Default");
  EXPECT_EQ(first.digest, PasswordDigest{});
  ASSERT_EQ(first.rules.size(), 2u);
  EXPECT_EQ(first.rules[0].text, "___");
  EXPECT_EQ(first.rules[1].text, "___");
  ASSERT_EQ(first.bookmarks.size(), 2u);
  EXPECT_EQ(first.bookmarks[0].address, "");
  // A long line is read up to 511 characters; its rest is not a new user.
  EXPECT_EQ(first.bookmarks[1].title.size(), kMaxUsersFileLine - std::string("   bookmark = http://a/ ").size());
  EXPECT_EQ(list.users.back().name, "second");
}

TEST(UserList, AddressRules) {
  TempFolder folder;
  const auto file = folder / "quonuserlist";
  WriteFileText(file,
            "u {\n   password = " + PythonDigest("pw") +
                "\n   url = http://host/*   \n   url = http://host/x/*   D\n   url = http://host/x/open   \n}\n");
  const struct {
    const char* address;
    int expected;
  } rows[] = {
      {"http://host/x/y", kAddressNotPermitted}, {"http://host/z", kUserAllowed},
      {"http://host/x/open", kUserAllowed},      {"http://other/", kAddressNotPermitted},
      {"http://host/x/*", kAddressNotPermitted},  // the rule's own text decides alone
      {"", kUserAllowed},
  };
  for (const auto& row : rows) EXPECT_EQ(UserList_checkURL(nullptr, file, "u", row.address, kNow), row.expected) << row.address;
  EXPECT_EQ(UserList_checkURL(nullptr, file, std::nullopt, "http://host/", kNow), kNoUserName);
  EXPECT_EQ(UserList_checkURL(nullptr, file, "u", std::nullopt, kNow), kNoPassword);
  EXPECT_EQ(UserList_checkURL(nullptr, file, "nobody", "http://host/", kNow), kUnknownUser);

  UserList server;
  // With a server list given, a successful password check copies the user into that list.
  EXPECT_EQ(UserList_checkPassword(&server, file, "u", "pw", kNow), kUserAllowed);
  EXPECT_EQ(server.users.size(), 1u);  // copied into the server's list
  EXPECT_EQ(UserList_checkPassword(&server, file, "u", "wrong", kNow), kWrongPassword);
  EXPECT_EQ(UserList_checkPassword(&server, file, "u", std::nullopt, kNow), kNoPassword);
  // Idle users leave the server's list.
  server.Expire(kNow + kUserIdleSeconds);
  EXPECT_TRUE(server.users.empty());
}

TEST(UserList, BookmarkPageAddsDefaultOnce) {
  TempFolder folder;
  const auto file = folder / "quonuserlist";
  WriteFileText(file, "reader {\n   bookmark = http://a/ first_page\n   bookmark = http://b/ second\n}\n");
  std::string html;
  // The page lists the bookmarks in file order with '_' shown as blanks. The call also rewrites
  // the file, adding the missing password lines and appending a Default user.
  EXPECT_EQ(UserList_bookmarkPage(file, "reader", html, kNow), kUserAllowed);
  EXPECT_EQ(html,
            "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n"
            "<li><a href = \"http://a/\">first page</a></li>\n"
            "<li><a href = \"http://b/\">second</a></li>\n"
            "</ul></body></html>");
  EXPECT_EQ(ReadFileText(file), "reader {\n   password = " + std::string(32, '@') +
                                "\n   bookmark = http://a/ first_page\n   bookmark = http://b/ second\n}\n"
                                "Default {\n   password = " + std::string(32, '@') + "\n}\n");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The rewritten file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string once = ReadFileText(file);
  // Default now exists, so asking for it must leave the file byte for byte unchanged: Default is
  // added at most once.
  EXPECT_EQ(UserList_bookmarkPage(file, "Default", html, kNow), kUserAllowed);
  EXPECT_EQ(html, "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n</ul></body></html>");
  EXPECT_EQ(ReadFileText(file), once);
  // An unknown name gets kUnknownUser rather than Default's page.
  EXPECT_EQ(UserList_bookmarkPage(file, "stranger", html, kNow), kUnknownUser);
  EXPECT_EQ(UserList_bookmarkPage(file, std::nullopt, html, kNow), kNoUserName);
}

TEST(UserList, UnwritableFolderStillGivesThePage) {
  TempFolder folder;
  // A regular file where the folder should be: nothing can be created below it.
  const auto blocker = folder / "not-a-folder";
  WriteFileText(blocker, "x");
  std::string html;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(UserList_bookmarkPage(blocker / "quonuserlist", "Default", html, kNow), kUserAllowed);
  // The page must come back within two seconds times kTimeScale, even though every attempt to
  // write the file fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2) * quon::testing::kTimeScale);
  EXPECT_EQ(html, "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n</ul></body></html>");
  UserList list;
  list.AddUser("a", kNow);
  // A write below a regular file reports kUsersFileNotWritten.
  EXPECT_EQ(UserList_write(list, blocker / "quonuserlist"), kUsersFileNotWritten);
}

TEST(UserList, UnreadableFileIsNeverReplaced) {
  TempFolder folder;
  const auto file = folder / "quonuserlist";
  // The comma expression first writes a short valid start, then grows the file to one byte past
  // kMaxUsersFileBytes; resize_file pads the extra length with zero bytes.
  std::filesystem::resize_file((WriteFileText(file, "reader {\n"), file), kMaxUsersFileBytes + 1);
  std::string html;
  // A file that is too large is treated as unreadable: the page comes from an empty Default, and
  // the file keeps both its size and its first line.
  EXPECT_EQ(UserList_bookmarkPage(file, "Default", html, kNow), kUserAllowed);
  EXPECT_EQ(html, "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n</ul></body></html>");
  EXPECT_EQ(std::filesystem::file_size(file), kMaxUsersFileBytes + 1);
  EXPECT_EQ(ReadFileText(file).substr(0, 9), "reader {\n");
}

TEST(UserList, ParallelPagesKeepTheFileWhole) {
  TempFolder folder;
  const auto file = folder / "quonuserlist";
  std::string text = "reader {\n";
  for (int i = 0; i < 50; ++i) text += "   bookmark = http://h/" + std::to_string(i) + " page_" + std::to_string(i) + "\n";
  text += "}\n";
  WriteFileText(file, text);
  std::vector<std::thread> threads;
  std::vector<std::string> pages(20);
  for (int t = 0; t < 20; ++t) {
    // Odd threads ask for reader and even ones for Default, so reads of the file overlap with
    // calls that add Default.
    threads.emplace_back([&, t] { UserList_bookmarkPage(file, t % 2 ? "reader" : "Default", pages[t], kNow); });
  }
  for (auto& thread : threads) thread.join();
  const UserList list = ParseUsersFile(ReadFileText(file), kNow);
  ASSERT_EQ(list.users.size(), 2u);
  EXPECT_EQ(list.users.front().bookmarks.size(), 50u);
  EXPECT_EQ(list.users.back().name, "Default");
  for (int t = 1; t < 20; t += 2) EXPECT_EQ(pages[t], pages[1]);
  // 51 newlines: one after the opening '<ul>' and one after each of the 50 bookmarks, while the
  // closing tags add none.
  EXPECT_EQ(std::count_if(pages[1].begin(), pages[1].end(), [](char c) { return c == '\n'; }), 51);
}

}  // namespace
