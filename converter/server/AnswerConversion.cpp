/*
 * Finishes a fetched request and converts its body for the answer. Pending fetch work runs first,
 * so the output is complete. Images then go to the image cache, and plain text becomes hypertext.
 * Any other kind is relabelled when its bytes carry a handheld database signature. Hypertext and
 * image maps pass through unchanged.
 */
#include "converter/server/AnswerConversion.h"

#include <cstring>

#include "converter/server/FetchEngine.h"
#include "converter/server/ImageCache.h"
#include "converter/web/CharsetEncoding.h"
#include "converter/web/HtmlStream.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

// 86 is the 78-byte header plus one 8-byte record entry, so the first entry's offset field is
// always present.
constexpr std::size_t kMinExamined = 86;
constexpr std::size_t kTypeCreatorOffset = 60;
constexpr std::size_t kFirstRecordOffset = 78;

bool IsImageKind(ServerContentKind kind) {
  switch (kind) {
    case ServerContentKind::kJpeg:
    case ServerContentKind::kPng:
    case ServerContentKind::kGif:
    case ServerContentKind::kBmp:
    case ServerContentKind::kPcx: return true;
    default: return false;
  }
}

}  // namespace

std::optional<ServerContentKind> DatabaseKindBySignature(std::span<const std::uint8_t> chunk) {
  if (chunk.size() <= kMinExamined) return std::nullopt;
  std::optional<ServerContentKind> kind;
  if (std::memcmp(chunk.data() + kTypeCreatorOffset, "vIMGView", 8) == 0) {
    kind = ServerContentKind::kImageDatabase;
  } else if (std::memcmp(chunk.data() + kTypeCreatorOffset, "WebAView", 8) == 0) {
    kind = ServerContentKind::kWebArchive;
  }
  // 64-bit, so an offset near 4 GB cannot wrap past the length test.
  const std::uint64_t offset = (std::uint64_t{chunk[kFirstRecordOffset]} << 24) |
                               (std::uint64_t{chunk[kFirstRecordOffset + 1]} << 16) |
                               (std::uint64_t{chunk[kFirstRecordOffset + 2]} << 8) | chunk[kFirstRecordOffset + 3];
  // Example: a first-record offset of 86 needs a chunk over 106 bytes, and the label is then
  // compared at bytes 87..96. A video match overrides a type/creator match.
  if (offset + 20 < chunk.size() && std::memcmp(chunk.data() + offset + 1, "Quon Video", 10) == 0) {
    kind = ServerContentKind::kVideo;
  }
  return kind;
}

void FinishFetch(ServerRequest& request) {
  // Moving the finisher out leaves request.unfinished empty, so a second call does nothing.
  if (std::unique_ptr<ServerRequestFinish> unfinished = std::move(request.unfinished)) unfinished->Run(request);
}

void ConvertForAnswer(ServerRequest& request, const ServerSettings& settings) {
  FinishFetch(request);
  // Nothing is converted when the fetch failed (status 0 or below) or returned no bytes; the kind
  // stays as it is.
  if (request.status <= 0 || request.output.empty()) return;
  if (IsImageKind(request.contentKind)) {
    log::ConsoleF("converting image\nsize: %zu\n", request.output.size());
    // The cache flag is true whenever settings.httpCache is nonzero.
    ImageCache_convert(request, settings.httpCache != 0);
    log::Console("converting image done\n");
    return;
  }
  switch (request.contentKind) {
    case ServerContentKind::kHypertext:
    case ServerContentKind::kImageMap: return;
    case ServerContentKind::kPlainText:
      html::HTPlainToHypertext(request.output, html::CharsetFromContentType(request.contentType));
      request.contentKind = ServerContentKind::kHypertext;
      return;
    default:
      // When no signature is found, the kind stays as it is.
      if (const auto kind = DatabaseKindBySignature(request.output)) request.contentKind = *kind;
      return;
  }
}

}  // namespace quon
