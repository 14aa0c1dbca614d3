/*
 * Checks the address helpers in quon::url (Resolve, Parse, IsAbsolute, Simplify, Escape and
 * UnescapeRequest) against fixed tables of inputs and expected outputs. Resolve is also compared
 * with Python's urljoin, which runs through RunPython. kRfcRows feeds both the table test and the
 * Python comparison. In the Python test, references go out and answers come back one per line, in
 * the same order.
 */
#include "converter/web/Url.h"

#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

#include <string>
#include <vector>

namespace {

using namespace quon::url;

// One input and the exact string the function under test must return; the same shape serves
// resolution references and Simplify inputs.
struct Row {
  const char* reference;
  const char* expected;
};

// RFC 3986 section 5.4.1 and 5.4.2, base http://a/b/c/d;p?q (strict parser).
const Row kRfcRows[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

// Every row resolves against the same base; the streamed reference names the failing row.
TEST(UrlResolve, Rfc3986Examples) {
  for (const Row& row : kRfcRows) {
    EXPECT_EQ(Resolve(row.reference, "http://a/b/c/d;p?q"), row.expected) << "reference " << row.reference;
  }
}

// The same rows through Python's urljoin, which follows RFC 3986 too; it is
// lenient about "http:g" (same scheme), so that row is left to the table.
TEST(UrlResolve, AgreesWithPythonUrljoin) {
  // Splitting on newline leaves one empty piece after the final newline, which [:-1] drops, so an
  // empty reference survives as its own line: "g\n\n" splits to ["g","",""] and keeps ["g",""].
  const std::string script =
      "import sys, urllib.parse\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(urllib.parse.urljoin('http://a/b/c/d;p?q', line))\n";
  std::string input;
  std::vector<std::string> refs;
  for (const Row& row : kRfcRows) {
    // Skipped because Python resolves "http:g" as relative under the same scheme, while the table
    // expects it unchanged.
    if (std::string(row.reference) == "http:g") continue;
    refs.push_back(row.reference);
    input += std::string(row.reference) + "\n";
  }
  const std::string output = quon::htmltest::RunPython(script, input);
  std::size_t pos = 0;
  for (const std::string& ref : refs) {
    // If Python printed fewer lines than there are references, the assertion ends the test before
    // substr can read past the output.
    const std::size_t nl = output.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(Resolve(ref, "http://a/b/c/d;p?q"), output.substr(pos, nl - pos)) << "reference " << ref;
    pos = nl + 1;
  }
}

// A space is kept as is, a query replaces the base's query, and the base fragment is dropped
// whenever the reference is used.
TEST(UrlResolve, MendedLibraryFaults) {
  EXPECT_EQ(Resolve("my page.html", "http://h/d/"), "http://h/d/my page.html");
  EXPECT_EQ(Resolve("?q", "http://h/a/b?x"), "http://h/a/b?q");
  EXPECT_EQ(Resolve("/x", "http://h/p#f"), "http://h/x");
  // Blanks around the reference and tab, CR and LF inside it are all removed, so "a\tb\r\nc.html"
  // becomes "abc.html".
  EXPECT_EQ(Resolve("  a\tb\r\nc.html \n", "http://h/d/"), "http://h/d/abc.html");
  EXPECT_EQ(Resolve("", "http://h/p#f"), "http://h/p");
}

// The third argument is a mask of parts. With kAll a bare host gains "/" and a leading "URL:" is
// dropped. kPath alone omits the path's leading slash, and kPunctuation restores it.
TEST(UrlParse, PartsAndPunctuation) {
  EXPECT_EQ(Parse("http://h", "", kAll), "http://h/");
  EXPECT_EQ(Parse("URL:http://h/a", "", kAll), "http://h/a");
  EXPECT_EQ(Parse("http://h/a/b?q#f", "", kPath), "a/b?q");
  EXPECT_EQ(Parse("http://h/a/b?q#f", "", kPath | kPunctuation), "/a/b?q");
  EXPECT_EQ(Parse("http://h/a/b?q#f", "", kHost), "h");
  EXPECT_EQ(Parse("http://h/a/b?q#f", "", kAccess | kHost | kPunctuation), "http://h");
  EXPECT_EQ(Parse("http://h/a/b?q#f", "", kAnchor), "f");
  // The second argument is the base for a relative input; "c.html" replaces "b", the last segment
  // of the base.
  EXPECT_EQ(Parse("c.html", "http://h/a/b", kAll), "http://h/a/c.html");
  // A scheme must start with a letter and hold only letters, digits, "+", "-" and "." before the
  // colon; "1a", "a/b" and an empty scheme fail.
  EXPECT_TRUE(IsAbsolute("mailto:x@y"));
  EXPECT_TRUE(IsAbsolute("a+b-c.d:x"));
  EXPECT_FALSE(IsAbsolute("1a:x"));
  EXPECT_FALSE(IsAbsolute("a/b:c"));
  EXPECT_FALSE(IsAbsolute(":x"));
}

// Scheme and host are lowercased, but user info is not. A port is dropped only when it is the
// scheme's default, so https keeps 80. Empty ports and a trailing host dot go, and in the path
// double slashes merge and "." and ".." resolve. A path holding ";", anything after "?" or "#",
// file: addresses and relative paths without a leading slash are left alone.
TEST(UrlSimplify, Table) {
  const Row rows[] = {
      {"HTTP://Example.COM:80/a//b/./c/../d", "http://example.com/a/b/d"},
      {"ftp://h:21/x", "ftp://h/x"},
      {"http://h.:/x", "http://h/x"},
      {"http://h/../a", "http://h/a"},
      {"http://h/a/../b?u=http://x/./y", "http://h/b?u=http://x/./y"},
      {"MAILTO:X@Y", "MAILTO:X@Y"},
      {"https://h:443/", "https://h/"},
      {"http://h:443/", "http://h:443/"},
      {"https://h:80/", "https://h:80/"},
      {"gopher://h:70/1", "gopher://h/1"},
      {"http://User:PW@Host.ORG:8080/a/./", "http://User:PW@host.org:8080/a/"},
      {"http://h", "http://h"},
      {"http://h/a/b/..", "http://h/a/"},
      {"http://h/a;x/../b", "http://h/a;x/../b"},
      {"http://h/a#x/../b", "http://h/a#x/../b"},
      // Addresses that are simple already, and near misses.
      {"http://h/a/b.html", "http://h/a/b.html"},
      {"http://h/a/b/?q=A//B#F", "http://h/a/b/?q=A//B#F"},
      {"http://h/", "http://h/"},
      {"http://h/a//", "http://h/a/"},
      {"http://h//a", "http://h/a"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/a/..", "http://h/"},
      {"http://h/./", "http://h/"},
      {"http://H/a", "http://h/a"},
      {"Http://h/a", "http://h/a"},
      {"http://h./a", "http://h/a"},
      {"http://h:8080/a", "http://h:8080/a"},
      {"http://h:/a", "http://h/a"},
      {"http://[::1]:80/a/./b", "http://[::1]/a/b"},
      {"file:/home/A/./b", "file:/home/A/./b"},
      {"/a//b/./c", "/a/b/c"},
      {"/a/b/", "/a/b/"},
      {"a/./b", "a/./b"},
      {"://h//a", "://h/a"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Simplify(row.reference), row.expected) << row.reference;
}

// Only control bytes, bytes from 0x7F up, space and the listed unsafe punctuation become uppercase
// %XX; "%" and the reserved characters are kept.
TEST(UrlEscape, OnlyIllegalBytes) {
  EXPECT_EQ(Escape("http://h/a b?q=\xC3\xA9#f"), "http://h/a%20b?q=%C3%A9#f");
  EXPECT_EQ(Escape("a\"<>\\^`{|}\x7F\x01%;/?:@&=+$,#~"), "a%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01%;/?:@&=+$,#~");
}

// Escapes for "?", "%", "/" and NUL stay encoded, bad or short escapes stay literal, lowercase hex
// decodes, and decoding applies at the very start too.
TEST(UrlUnescape, KeepsReservedAndBadHex) {
  EXPECT_EQ(UnescapeRequest("/a%20b%3Fc%25d%2Fe%68%zz%00"), "/a b%3Fc%25d%2Feh%zz%00");
  EXPECT_EQ(UnescapeRequest("%68ttps://x"), "https://x");
  EXPECT_EQ(UnescapeRequest("%4"), "%4");
  EXPECT_EQ(UnescapeRequest("%"), "%");
  EXPECT_EQ(UnescapeRequest("%e9"), "\xE9");
}

}  // namespace
