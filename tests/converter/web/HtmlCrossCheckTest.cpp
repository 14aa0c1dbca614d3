// Link lists against Python's html.parser + urllib.parse.urljoin, on a
// well-formed page written here and on HTML manuals that Debian installs
// with the project's packages (skipped when a file is missing); the words of
// those manuals against the words html.parser finds in them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// Whether `text` holds a start or end tag ("<p>", "</TD ", "<h3>") of the
// markup pages are made of, in any case: hypertext must keep none.
bool HoldsMarkup(std::string_view text) {
  static constexpr std::string_view kTags[] = {"a",    "p",    "div",   "span",  "table", "tr",  "td",
                                               "pre",  "b",    "i",     "code",  "html",  "body", "head",
                                               "title", "h1",  "h2",    "h3",    "h4",    "h5",  "h6",
                                               "br",   "img",  "meta",  "link",  "script", "style"};
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    std::string_view rest = text.substr(lt + 1);
    if (rest.starts_with('/')) rest.remove_prefix(1);
    for (const std::string_view tag : kTags) {
      if (rest.size() <= tag.size() || (rest[tag.size()] != ' ' && rest[tag.size()] != '>')) continue;
      bool same = true;
      for (std::size_t i = 0; i < tag.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(rest[i])) == tag[i];
      }
      if (same) return true;
    }
  }
  return false;
}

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
  HtmlPageContext request;
  request.address = address;
  request.viewerVersion = 5.2;
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, "");
  // Pieces of 16 KB, as the fetch engine feeds them.
  for (std::size_t i = 0; i < page.size(); i += 16384) {
    conversion->Write(page.data() + i, std::min<std::size_t>(16384, page.size() - i));
  }
  conversion->Finish();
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
  EXPECT_FALSE(HoldsMarkup(record.text));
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
  int checked = 0;
  for (const auto& [file, page] : htmltest::ManualPages()) {
    if (page.find("href") == std::string::npos) continue;
    SCOPED_TRACE(file.string());
    CheckLinks("file://" + file.string(), page, true);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no HTML manual installed";
}

// The words a reader sees, taken by Python's html.parser: text outside
// TITLE, SCRIPT and STYLE, the record's stand-ins for images, frames and form
// controls, and a word break at every element that browsers lay out as a
// block of its own (HTML 4 and HTML5 alike). The charset comes from the
// page's own declaration. Output: Windows-1252.
const char* kPythonWords = R"PY(
import sys, re, html.parser
page = sys.stdin.buffer.read()
m = re.search(rb'charset\s*=\s*["\']?([A-Za-z0-9_.:-]+)', page[:1024], re.I)
utf8 = m is not None and m.group(1).lower() in (b'utf-8', b'utf8')
BLOCKS = set('address article aside blockquote body br caption center dd details dir div dl dt '
             'fieldset figcaption figure footer form frameset h1 h2 h3 h4 h5 h6 header hr html '
             'legend li main menu nav noframes noscript ol p pre section summary table tbody td '
             'tfoot th thead tr ul'.split())
class Words(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.hidden = 0
        self.actionless = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ('title', 'script', 'style'):
            self.hidden += 1
        if tag in BLOCKS:
            self.out.append(' ')
        if tag == 'img' and a.get('src') is not None:
            self.out.append(a['alt'] if a.get('alt') is not None else '[image]')
        if tag == 'frame' and a.get('src') is not None:
            self.out.append(' Frame: ' + a['name'] + ' ' if a.get('name') is not None else ' [[ Frame ]] ')
        if tag == 'form':
            self.actionless = a.get('action') is None
        kind = (a.get('type') or '')[:2].upper()
        if tag == 'input' and not self.actionless and kind in ('TE', 'PA'):
            self.out.append(' ')
        if tag == 'input' and not self.actionless and kind == 'SU':
            self.out.append(a['value'] if a.get('value') is not None else 'Submit')
    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag in ('title', 'script', 'style'):
            self.hidden -= 1
    def handle_endtag(self, tag):
        if tag == 'form':
            self.actionless = False
        if tag in ('title', 'script', 'style'):
            self.hidden = max(0, self.hidden - 1)
        if tag in BLOCKS:
            self.out.append(' ')
    def handle_data(self, data):
        if not self.hidden:
            self.out.append(data)
p = Words()
p.feed(page.decode('utf-8', 'replace') if utf8 else page.decode('latin-1'))
p.close()
def cp1252(ch):
    if not utf8 and ord(ch) < 256:
        return bytes([ord(ch)])
    if ord(ch) > 0xFF and ch.isspace():
        return b' '
    return ch.encode('cp1252', 'replace')
sys.stdout.buffer.write(b''.join(cp1252(ch) for ch in ''.join(p.out)))
)PY";

// Words split at blanks, line ends, tabs and no-break spaces; list bullets
// and item numbers are the record's own and are left out on both sides.
std::vector<std::string> Words(const std::string& text) {
  auto itemMark = [](const std::string& w) {
    return w == "\x95" || (w.size() > 2 && w.front() == '(' && w.back() == ')' &&
                            w.find_first_not_of("0123456789", 1) == w.size() - 1);
  };
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    if (!word.empty() && !itemMark(word)) words.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\xA0') {
      end();
    } else {
      word += c;
    }
  }
  end();
  return words;
}

std::string Around(const std::vector<std::string>& words, std::size_t i) {
  std::string out;
  for (std::size_t j = i > 6 ? i - 6 : 0; j < words.size() && j < i + 6; ++j) {
    out += (j == i ? "[" + words[j] + "]" : words[j]) + " ";
  }
  return out;
}

// The record's words are the page's words, in order, up to where the record
// was cut (the last word kept may end there).
TEST(HtmlCrossCheck, ManualWordsMatchPython) {
  int checked = 0;
  for (const auto& [file, page] : htmltest::ManualPages()) {
    SCOPED_TRACE(file.string());
    const auto ours = Words(Convert("file://" + file.string(), page).text);
    const auto theirs = Words(htmltest::RunPython(kPythonWords, page));
    ASSERT_FALSE(theirs.empty());
    ASSERT_LE(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const bool last = i + 1 == ours.size() && ours.size() < theirs.size();
      if (last ? !theirs[i].starts_with(ours[i]) : ours[i] != theirs[i]) {
        ADD_FAILURE() << "word " << i << " of " << theirs.size() << "\n ours:   " << Around(ours, i)
                      << "\n python: " << Around(theirs, i);
        break;
      }
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no HTML manual installed";
}

}  // namespace
