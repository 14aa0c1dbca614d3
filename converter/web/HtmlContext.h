#pragma once
// What the HTML conversion needs of the request it converts a page for: the
// address links resolve against, the viewer's version and PDF link setting
// to read, and the record's kind, bytes and overflow to write. The built-in
// server's request record provides it; the HTML library knows nothing else
// of the server.

#include <cstdint>
#include <span>
#include <string>

namespace quon::html {

// What the conversion made of the page.
enum class HtmlRecordKind { kHypertext, kImageMap };

// The first viewer version that follows a link into a named anchor: for
// older viewers links lose their fragment.
inline constexpr double kFragmentLinkViewerVersion = 5.2;

class HtmlContext {
 public:
  // The address relative links are resolved against.
  virtual const std::string& BaseAddress() const = 0;
  virtual double ClientViewerVersion() const = 0;
  // Nonzero: the client wants no anchors recorded for PDF links.
  virtual std::int32_t PdfLinkSetting() const = 0;
  virtual void SetRecordKind(HtmlRecordKind kind) = 0;
  // Appends to the output; false (nothing appended) past the output's cap.
  virtual bool AppendOutput(std::span<const std::uint8_t> bytes) = 0;
  // The output passed its cap: the transfer fails.
  virtual void MarkOutputOverflow() = 0;

 protected:
  ~HtmlContext() = default;
};

}  // namespace quon::html
