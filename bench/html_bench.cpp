// HTML pages to hypertext records against libxml2's bare HTML SAX parse of
// the same bytes (empty callbacks). Corpus: every page of the pinned manuals
// (bench/workloads/ManualFolders.h), so that other installed documentation
// never changes the figures. Prints MB/s of both.
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/workloads/ManualFolders.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

constexpr std::size_t kPiece = 16384;  // what the fetch engine hands over at a time

// Reads each page whole and in binary, so the byte total matches the files.
std::vector<std::string> LoadCorpus() {
  std::vector<std::string> pages;
  for (const auto& p : quon::workload::ManualPages()) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    pages.push_back(ss.str());
  }
  return pages;
}

// Each page gets a fresh context and goes in as kPiece slices, then Finish. A 40000-byte page is
// fed as 16384, 16384 and 7232. The function returns the total record bytes.
std::size_t ConvertAll(const std::vector<std::string>& pages) {
  std::size_t out = 0;
  for (const auto& page : pages) {
    quon::html::HtmlPageContext request;
    request.address = "http://bench.example/doc/page.html";
    request.viewerVersion = 5.2;
    quon::html::RequestOutputSink sink(request);
    auto conversion = quon::html::HTMLToHypertext(&request, &sink, "");
    for (std::size_t i = 0; i < page.size(); i += kPiece) {
      conversion->Write(page.data() + i, std::min(kPiece, page.size() - i));
    }
    conversion->Finish();
    out += request.output.size();
  }
  return out;
}

void NoStart(void*, const xmlChar*, const xmlChar**) {}
void NoEnd(void*, const xmlChar*) {}
void NoText(void*, const xmlChar*, int) {}
void NoMessage(void*, const char*, ...) {}

// Uses the same slicing as ConvertAll so both parsers see identical pieces. The closing call with
// terminate 1 flushes what the push parser still holds, and the empty callbacks leave only the
// parsing to measure.
void LibxmlAll(const std::vector<std::string>& pages) {
  htmlSAXHandler sax{};
  sax.startElement = NoStart;
  sax.endElement = NoEnd;
  sax.characters = NoText;
  sax.ignorableWhitespace = NoText;
  sax.warning = NoMessage;
  sax.error = NoMessage;
  for (const auto& page : pages) {
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    // RECOVER keeps malformed pages parsing to the end; NONET forbids fetching anything over the
    // network.
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    for (std::size_t i = 0; i < page.size(); i += kPiece) {
      htmlParseChunk(ctxt, page.data() + i, static_cast<int>(std::min(kPiece, page.size() - i)), 0);
    }
    htmlParseChunk(ctxt, nullptr, 0, 1);
    htmlFreeParserCtxt(ctxt);
  }
}

// Makes one untimed warm-up pass, then repeats whole passes until two seconds have passed. For
// example, 30 MB run 5 times in 2.5 s gives 60 MB/s.
template <typename F>
double MegabytesPerSecond(std::size_t bytes, F&& run) {
  run();  // warm-up
  int rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  do {
    run();
    ++rounds;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 2.0);
  return static_cast<double>(bytes) * rounds / seconds / 1e6;
}

}  // namespace

int main() {
  if (!quon::workload::ManualsInstalled()) return 1;
  const auto pages = LoadCorpus();
  std::size_t bytes = 0;
  for (const auto& p : pages) bytes += p.size();
  // Sets up the library before timing starts, so its setup is not counted in libxml2's figure.
  xmlInitParser();
  std::size_t recordBytes = 0;
  // Each pass overwrites recordBytes, so the printed figure comes from the last one.
  const double ours = MegabytesPerSecond(bytes, [&] { recordBytes = ConvertAll(pages); });
  const double libxml = MegabytesPerSecond(bytes, [&] { LibxmlAll(pages); });
  std::printf("corpus: %zu pages, %.2f MB (records: %.2f MB)\n", pages.size(), bytes / 1e6, recordBytes / 1e6);
  std::printf("%-44s %10s\n", "", "MB/s");
  std::printf("%-44s %10.1f\n", "tokenizer + stream + record (ours)", ours);
  std::printf("%-44s %10.1f\n", "libxml2 HTML SAX parse, empty callbacks", libxml);
  std::printf("%-44s %10.2f\n", "ratio (ours / libxml2)", ours / libxml);
  return 0;
}
