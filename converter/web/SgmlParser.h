#pragma once
// Feeds one HTML document into a structured stream: picks the page's charset
// (BOM, then the HTTP header's label, then a <meta> tag in the first 1024
// bytes, else Windows-1252), converts to what the tokenizer reads and runs
// the tokenizer. Until the BOM or the header decides, input is held back (up
// to 1024 bytes or the end) and then tokenized as one write.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "converter/web/CharsetEncoding.h"
#include "converter/web/SgmlStructuredSink.h"
#include "converter/web/SgmlTokenizer.h"

namespace quon::html {

class SgmlParser {
 public:
  // headerCharset: the Content-Type charset parameter, empty when none.
  SgmlParser(StructuredSink& sink, std::string_view headerCharset);
  ~SgmlParser();
  SgmlParser(const SgmlParser&) = delete;
  SgmlParser& operator=(const SgmlParser&) = delete;

  // Feeds the next bytes of the page. Returns 0.
  int Write(const char* bytes, std::size_t length);
  // The page ended: tokenizes what is held and ends the stream (its finish).
  int Finish();
  // The transfer failed: tokenizes what arrived and aborts the stream.
  int Fail(int error);

 private:
  static constexpr std::size_t kPrescanBytes = 1024;

  bool TryDecide(bool atEnd);
  void Decide(CharsetChoice choice);
  void Feed(std::string_view bytes);
  void EndInput();

  StructuredSink& sink_;
  std::string header_;
  std::string held_;
  bool decided_ = false;
  bool ended_ = false;
  CharsetChoice choice_;
  std::unique_ptr<IconvTranscoder> iconv_;
  std::unique_ptr<SgmlTokenizer> tokenizer_;
  std::string transcoded_;
};

}  // namespace quon::html
