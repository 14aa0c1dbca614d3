#pragma once
// The HTML structured stream (module `HTMLconversion`): turns one page's
// element events into plain text with embedded positions (links, named
// anchors, image-map areas, form controls) and, at the end, writes a
// hypertext or image-map record to its output and tells the request record
// which of the two it wrote.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/web/HtmlContext.h"
#include "converter/web/SgmlParser.h"
#include "converter/web/SgmlStructuredSink.h"

namespace quon::html {

// Where the record goes. Results 0 / -1.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual int put_block(const char* bytes, std::size_t length) = 0;
  virtual int flush() { return 0; }
  virtual int finish() { return 0; }
  virtual int fail(int /*error*/) { return -1; }
};

// Appends to the output of the conversion's context (whoever converts the
// page: the built-in server's record, a page on disk), within the context's
// cap; past the cap the context is told, and the transfer fails.
class RequestOutputSink : public ByteSink {
 public:
  explicit RequestOutputSink(HtmlContext& request) : request_(request) {}
  int put_block(const char* bytes, std::size_t length) override;

 private:
  HtmlContext& request_;
};

class HtmlStream : public StructuredSink {
 public:
  static constexpr int kStackSlots = 39;

  // context and output may be null: without a context URLs stay as written,
  // named anchors are not recorded and no record is written.
  HtmlStream(HtmlContext* context, ByteSink* output) : context_(context), output_(output) {}

  int flush() override;
  int finish() override;
  int fail(int error) override;
  int put_character(char c) override;
  int put_string(const char* s) override;
  int put_block(const char* bytes, int length) override;
  int start_element(int element, const bool* present, const char* const* value) override;
  int end_element(int element) override;
  int put_entity(int index) override;

  // For tests: the text collected so far.
  const std::string& text() const { return text_; }
  // True once the output passed its cut: further input changes nothing, so
  // a fetch may end here.
  bool pastCut() const;

 private:
  struct Link {
    std::uint16_t length = 0;
    std::uint32_t start = 0;
  };
  struct Anchor {
    std::string name;
    std::uint32_t position = 0;
  };
  struct Area {
    std::uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  struct Control {
    std::uint32_t position = 0;
    std::uint16_t width = 0, kind = 0, form = 0, number = 0;
  };
  struct FormData {
    std::uint16_t size = 0;
    std::uint16_t value = 0;   // forms and fields
    std::string data;          // forms and fields
    std::uint32_t number = 0;  // submit buttons
  };

  void putBlockWith(const char* bytes, std::size_t length, bool raw);
  void addText(const char* bytes, std::size_t length);
  void addRawText(const char* bytes, std::size_t length);
  void addTitleText(const char* bytes, std::size_t length);
  void countLetters(const char* bytes, std::size_t length);
  void putText(std::string_view bytes);
  void appendLayout(std::string_view bytes);
  void newLine();
  void blankLine();
  void startLayout(int element);
  void endLayout(int element);
  std::string absoluteUrl(std::string_view url) const;
  const std::string& documentBase() const;
  bool addLink(std::string url);
  void closeCurrentLink();
  void addNamedAnchor(std::string_view name);
  void addImage(const std::string& url, const char* alt);
  void addFrame(std::string url, const char* name);
  void addArea(const char* coords, const std::string& url, const char* shape);
  void beginForm(const char* action);
  void addTextField(const char* name, const char* maxLength, const char* value);
  void addSubmit(const char* label);
  void endForm();
  void closeForm();
  std::uint32_t position() const { return static_cast<std::uint32_t>(text_.size()); }

  // Record writing (HypertextRecordWriter.cpp).
  void writeRecord();
  void writeHypertext();
  void writeImageMap();
  void emit(const std::vector<std::uint8_t>& record);

  HtmlContext* context_;
  ByteSink* output_;
  bool recordWritten_ = false;

  std::string title_;
  std::optional<std::string> base_;  // BASE HREF as written
  std::string resolvedBase_;         // ... resolved against the document
  mutable std::optional<std::string> documentBase_;
  std::string text_;
  std::string linkUrls_;
  std::string areaUrls_;
  std::optional<std::string> imageUrl_;

  int letterCount_ = 0;
  int anchorLinkCount_ = 0;
  int listMode_ = 0;
  int itemNumber_ = 0;
  std::vector<Anchor> anchors_;  // document order; written newest first
  std::size_t anchorNameBytes_ = 0;
  std::vector<Link> links_;
  std::optional<std::size_t> currentLink_;
  std::optional<std::size_t> anchorLink_;  // the link of the open A HREF
  bool actionlessForm_ = false;
  bool formOpen_ = false;  // a FORM with ACTION whose end has not come
  std::optional<std::size_t> lastFormEntry_;
  int formCount_ = 0;
  int controlsInForm_ = 0;
  std::vector<Control> controls_;
  std::uint32_t formDataBytes_ = 0;
  std::uint32_t formDataBytesInForm_ = 0;
  std::vector<FormData> formData_;
  std::vector<Area> areas_;
  std::int64_t outputSize_ = 0;
  int paragraphCount_ = 0;
  bool inTableCell_ = false;
  int textSeen_ = 0;
  bool inScript_ = false;
  bool inStyle_ = false;
  bool inPre_ = false;
  // The text's size right after a CR in PRE became LF: an LF that follows
  // at once completes that line end.
  std::size_t crLineEnd_ = std::string::npos;
  bool titleSeen_ = false;   // only the page's first TITLE names it
  bool inFirstTitle_ = false;
  int overflowDepth_ = 0;
  std::array<int, kStackSlots> stack_{};
  int stackTop_ = 0;
};

// One page's conversion: the stream and the parser that feeds it.
class HtmlConversion {
 public:
  HtmlConversion(HtmlContext* context, ByteSink* output, std::string_view charset)
      : stream_(context, output), parser_(stream_, charset) {}
  int write(const char* bytes, std::size_t length) { return parser_.write(bytes, length); }
  int finish() { return parser_.finish(); }
  int fail(int error) { return parser_.fail(error); }
  // The record is complete: the rest of the page would change nothing.
  bool outputCut() const { return stream_.pastCut(); }

 private:
  HtmlStream stream_;
  SgmlParser parser_;
};

// The converter the fetch engine creates for an HTML answer. No request
// record means no conversion (null).
std::unique_ptr<HtmlConversion> HTMLToHypertext(HtmlContext* request, ByteSink* output,
                                                std::string_view charset);

// Replaces a plain-text answer by a hypertext record holding its text
// (converted to Windows-1252 from charset, cut at 48000 bytes).
void HTPlainToHypertext(std::vector<std::uint8_t>& chunk, std::string_view charset);

}  // namespace quon::html
