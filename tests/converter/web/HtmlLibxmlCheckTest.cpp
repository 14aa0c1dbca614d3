// Links and text of well-formed pages against libxml2's HTML parser and its
// own URI resolver.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// Holds the walk's state. base is the address relative links resolve against and is replaced by
// each BASE tag; links and text collect in document order.
struct Walk {
  std::string base;
  std::vector<std::string> links;
  std::string text;
};

// xmlGetProp allocates the value, so it is copied and freed here. An absent attribute and an empty
// one both give an empty string, which is why the link check below uses xmlHasProp instead.
std::string Attribute(xmlNodePtr node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Walks depth-first over a node, its children and then its following siblings, so links and text
// come in source order, as they do in the record.
void Visit(xmlNodePtr node, Walk& w) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE) {
      w.text += reinterpret_cast<const char*>(node->content);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string tag(reinterpret_cast<const char*>(node->name));
    // TITLE, SCRIPT and STYLE are skipped with their whole subtree. This keeps the link written
    // inside the first page's script string out of the list.
    if (tag == "title" || tag == "script" || tag == "style") continue;
    const char* key = tag == "a" ? "href" : (tag == "img" || tag == "frame") ? "src" : nullptr;
    // A BASE tag changes w.base for every later link. It is itself resolved against the base in
    // force when it appears.
    if (tag == "base" && !Attribute(node, "href").empty()) {
      xmlChar* b = xmlBuildURI(reinterpret_cast<const xmlChar*>(Attribute(node, "href").c_str()),
                               reinterpret_cast<const xmlChar*>(w.base.c_str()));
      w.base = reinterpret_cast<const char*>(b);
      xmlFree(b);
    }
    if (key != nullptr && xmlHasProp(node, reinterpret_cast<const xmlChar*>(key)) != nullptr) {
      xmlChar* u = xmlBuildURI(reinterpret_cast<const xmlChar*>(Attribute(node, key).c_str()),
                               reinterpret_cast<const xmlChar*>(w.base.c_str()));
      // When xmlBuildURI gives null, an empty string is stored so that the link count still lines
      // up with the record's.
      w.links.emplace_back(u != nullptr ? reinterpret_cast<const char*>(u) : "");
      xmlFree(u);
    }
    // The record shows an image by its ALT text and a frame by a fixed label.
    if (tag == "img") w.text += Attribute(node, "alt");
    if (tag == "frame") w.text += Attribute(node, "name").empty() ? "[[ Frame ]]" : "Frame: " + Attribute(node, "name");
    Visit(node->children, w);
  }
}

// Spaces, tabs and line ends are dropped from both texts, so spacing that each side lays out its
// own way between blocks does not count. Only the order of visible characters is compared.
std::string NoBlanks(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
  }
  return out;
}

TEST(HtmlLibxmlCheck, LinksAndTextOfWellFormedPages) {
  const std::string address = "http://example.com/guide/index.html";
  const std::string pages[] = {
      "<html><head><title>T</title><style>p{color:red}</style></head><body>"
      "<h1>Heading</h1><p>Text with <a href=\"a.html\">a link</a> and <b>bold &amp; more</b>.</p>"
      "<p>Second <a href=\"../b/c.html#x\">paragraph</a><img src=\"p.png\" alt=\"pic\"></p>"
      "<script>var s = '<a href=\"no.html\">';</script><div><a href=\"/abs\">abs</a></div>"
      "<table><tr><td>one</td><td><a href=\"http://other.org/\">two</a></td></tr></table></body></html>",
      "<html><head><base href=\"http://mirror.example/docs/\"><title>B</title></head><body>"
      "<p><a href=\"x.html\">x</a> <a href=\"sub/y.html?q=1\">y</a></p><frameset><frame src=\"f.html\">"
      "</frameset></body></html>",
  };
  for (const std::string& page : pages) {
    // RECOVER keeps a tree for loose markup, NOERROR and NOWARNING silence diagnostics, and NONET
    // stops any network fetch.
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), address.c_str(), "utf-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    Walk w{address, {}, {}};
    Visit(xmlDocGetRootElement(doc), w);
    xmlFreeDoc(doc);

    HtmlPageContext request;
    request.address = address;
    request.viewerVersion = 5.2;
    RequestOutputSink sink(request);
    // Both sides are told utf-8, so neither has to guess the page's charset.
    auto conversion = HTMLToHypertext(&request, &sink, "utf-8");
    conversion->Write(page.data(), page.size());
    conversion->Finish();
    htmltest::HypertextRecord r;
    std::string error;
    ASSERT_TRUE(htmltest::ReadHypertext(request.output, r, error)) << error;

    ASSERT_EQ(r.links.size(), w.links.size()) << page;
    for (std::size_t i = 0; i < w.links.size(); ++i) EXPECT_EQ(r.links[i].url, w.links[i]);
    EXPECT_EQ(NoBlanks(r.text), NoBlanks(w.text));
  }
}

}  // namespace
