// Link lists against Python's html.parser + urllib.parse.urljoin, on a
// well-formed page written here and on HTML manuals that Debian installs
// with the project's packages (skipped when a file is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

const char* kPythonLinks = R"PY(
import sys, html.parser, urllib.parse
data = sys.stdin.buffer.read().decode('latin-1')
doc, _, page = data.partition('\n')
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.base = doc
        self.links = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'base' and a.get('href') is not None:
            self.base = urllib.parse.urljoin(doc, a['href'])
        key = {'a': 'href', 'img': 'src', 'frame': 'src'}.get(tag)
        if key and a.get(key) is not None:
            link = urllib.parse.urljoin(self.base, a[key].strip())
            # urljoin drops an empty fragment ("#"); RFC 3986 keeps it.
            if a[key].strip().endswith('#') and not link.endswith('#'):
                link += '#'
            self.links.append(link)
    handle_startendtag = handle_starttag
p = P()
p.feed(page)
p.close()
sys.stdout.buffer.write(''.join(l + '\n' for l in p.links).encode('latin-1'))
)PY";

std::vector<std::string> PythonLinks(const std::string& address, const std::string& page) {
  std::istringstream in(htmltest::RunPython(kPythonLinks, address + "\n" + page));
  std::vector<std::string> links;
  for (std::string l; std::getline(in, l);) links.push_back(l);
  return links;
}

htmltest::HypertextRecord Convert(const std::string& address, const std::string& page) {
  ServerRequest request;
  request.address = address;
  request.viewerVersion = 5.2;
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, "");
  // Pieces of 16 KB, as the fetch engine feeds them.
  for (std::size_t i = 0; i < page.size(); i += 16384) {
    conversion->write(page.data() + i, std::min<std::size_t>(16384, page.size() - i));
  }
  conversion->finish();
  htmltest::HypertextRecord r;
  std::string error;
  EXPECT_TRUE(htmltest::ReadHypertext(request.output, r, error)) << error;
  return r;
}

// Our links against Python's: the same in order; Python's list may go on
// where the record was cut at 48000 bytes.
void CheckLinks(const std::string& address, const std::string& page, bool mayBeCut) {
  const auto record = Convert(address, page);
  const auto expected = PythonLinks(address, page);
  ASSERT_FALSE(expected.empty());
  EXPECT_FALSE(record.links.empty());
  if (mayBeCut) {
    ASSERT_LE(record.links.size(), expected.size());
  } else {
    ASSERT_EQ(record.links.size(), expected.size());
  }
  for (std::size_t i = 0; i < record.links.size(); ++i) EXPECT_EQ(record.links[i].url, expected[i]) << "link " << i;
  static const std::regex kMarkup("</?(a|p|div|span|table|tr|td|pre|b|i|code|html|body|head|title|h[1-6]|br|img|meta|link|script|style)[ >]",
                                  std::regex::icase);
  EXPECT_FALSE(std::regex_search(record.text, kMarkup));
}

TEST(HtmlCrossCheck, HandWrittenPage) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Cross check</title></head>\n<body>\n"
      "<p>See <a href=\"intro.html\">the intro</a>, <a href='../up/x.html?a=1&amp;b=2#frag'>up</a>,\n"
      "<a href=\"/root\">root</a> and <a href=\"https://other.org/p\">other</a>.</p>\n"
      "<img src=\"img/pic.png\" alt=\"A picture\">\n<a href=\"?q=2\">query</a> <a href=\"#top\">top</a>\n"
      "<base href=\"http://mirror.example/docs/\">\n<a href=\"after-base.html\">after</a>\n"
      "<frameset><frame src=\"nav.html\" name=\"nav\"></frameset>\n"
      "<a href=\"./a/./b/../c\">dots</a></body></html>\n";
  CheckLinks("http://example.com/guide/index.html?x=1", page, false);
}

TEST(HtmlCrossCheck, DebianManuals) {
  // zlib1g-dev and python3 are installed by the project; the liblqr manual
  // comes with ImageMagick's development package.
  std::vector<std::filesystem::path> files = {"/usr/share/doc/zlib1g-dev/examples/zlib_how.html",
                                              "/usr/share/doc/python3/python-policy.html"};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc/liblqr-1-0-dev/html", ec)) {
    if (e.path().extension() == ".html" && files.size() < 12) files.push_back(e.path());
  }
  int checked = 0;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string page = ss.str();
    if (page.find("href") == std::string::npos) continue;
    SCOPED_TRACE(f.string());
    CheckLinks("file://" + f.string(), page, true);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no HTML manual installed";
}

}  // namespace
