#pragma once
// One client request of the built-in server, from its accepted connection to
// its answer. Header-only data; it is also the context the HTML conversion
// of the web library reads (address, viewer version, PDF links) and writes
// (record kind, output, overflow) through html::HtmlContext.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "converter/server/ServerContentKind.h"
#include "converter/web/CappedOutput.h"
#include "converter/web/HtmlContext.h"
#include "platform/net/UniqueFd.h"

namespace quon {

// The server's bookkeeping for one record (its open-socket entry, the
// counters, a temporary page), tied to the record's life whoever frees it.
// The server derives from it; the record only owns it.
struct ServerRequestTicket {
  virtual ~ServerRequestTicket() = default;
};

struct ServerRequest;

// Work the fetch engine leaves to the thread that answers the record (the
// conversion of a page that came whole). The server derives from it.
struct ServerRequestFinish {
  virtual ~ServerRequestFinish() = default;
  virtual void Run(ServerRequest& request) = 0;
};

struct ServerRequest final : html::HtmlContext {
  // Largest fetched or converted document the record holds; a larger one
  // aborts the transfer with status -1.
  static constexpr std::size_t kMaxOutputBytes = html::kMaxOutputBytes;

  net::UniqueFd socket;
  // Declared after the socket, so it is destroyed first: the socket leaves
  // the open-socket list before it is closed and its number can be reused.
  std::unique_ptr<ServerRequestTicket> ticket;
  sockaddr_in clientAddress{};
  // Bit d-1 set: the viewer accepts colour depth d.
  std::int32_t colourDepthMask = 2;
  double viewerVersion = 0.0;
  std::string lineEnd = "\r\n";
  std::string address;
  // The address after redirects: the base for relative links. Empty until
  // the engine knows it.
  std::string effectiveAddress;
  // Name of the temporary bookmark page (deleted with the record); empty when none.
  std::string bookmarkFile;
  std::uint32_t forwardTime = 0;
  // Seconds since 1970; 0 when unknown. 64-bit, so a huge client age or a
  // date past 2038 cannot wrap.
  std::int64_t ifModifiedSince = 0;
  std::int64_t lastModified = 0;
  std::vector<std::uint8_t> output;
  // What the transfer left, copied by the engine on its own thread.
  std::int32_t status = 0;
  std::string realm;
  // The final response's Content-Type value as sent (parameters included:
  // the charset of a plain-text answer); empty when none.
  std::string contentType;
  ServerContentKind contentKind = ServerContentKind::kNone;
  std::string deviceId = "ID_empty";
  std::string serverCredentials;
  std::string proxyCredentials;
  bool queryForm = false;
  std::int32_t pdfLinks = 0;
  std::int64_t contentLength = -1;
  // Set by the engine when the record's output, kind and status are not
  // final yet; FinishFetch (FetchEngine.h) completes them. Declared last, so
  // it goes before the fields it writes.
  std::unique_ptr<ServerRequestFinish> unfinished;

  // The address relative links are resolved against.
  const std::string& BaseAddress() const override {
    return effectiveAddress.empty() ? address : effectiveAddress;
  }

  // Appends to the output; false (nothing appended) when the result would
  // pass kMaxOutputBytes.
  bool AppendOutput(std::span<const std::uint8_t> bytes) override {
    return html::AppendWithinCap(output, bytes, kMaxOutputBytes);
  }

  double ClientViewerVersion() const override { return viewerVersion; }
  std::int32_t PdfLinkSetting() const override { return pdfLinks; }
  void SetRecordKind(html::HtmlRecordKind kind) override {
    contentKind = kind == html::HtmlRecordKind::kImageMap ? ServerContentKind::kImageMap
                                                         : ServerContentKind::kHypertext;
  }
  void MarkOutputOverflow() override { status = -1; }
};

}  // namespace quon
