#pragma once
// A context held in plain members, for converting a page without the
// server: the library's tests, its benchmark and its fuzzer, or any caller
// that has just a page and its address. Reads and writes as the server's
// request record does, cap and overflow included.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "converter/web/CappedOutput.h"
#include "converter/web/HtmlContext.h"

namespace quon::html {

struct HtmlPageContext final : HtmlContext {
  std::string address;
  // The address after redirects; empty when there were none.
  std::string effectiveAddress;
  double viewerVersion = 0.0;
  std::int32_t pdfLinks = 0;
  // Empty until the conversion wrote a record.
  std::optional<HtmlRecordKind> recordKind;
  std::vector<std::uint8_t> output;
  // The output passed kMaxOutputBytes: the conversion failed.
  bool outputOverflow = false;

  const std::string& BaseAddress() const override {
    return effectiveAddress.empty() ? address : effectiveAddress;
  }
  double ClientViewerVersion() const override { return viewerVersion; }
  std::int32_t PdfLinkSetting() const override { return pdfLinks; }
  void SetRecordKind(HtmlRecordKind kind) override { recordKind = kind; }
  bool AppendOutput(std::span<const std::uint8_t> bytes) override {
    return AppendWithinCap(output, bytes, kMaxOutputBytes);
  }
  void MarkOutputOverflow() override { outputOverflow = true; }
};

}  // namespace quon::html
