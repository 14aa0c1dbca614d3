#pragma once
// The server's numbering of what an answer holds. The QHTTP client numbers
// kinds differently (hypertext 2, image map 3), so it keeps an enum of its own.

#include <cstdint>
#include <string_view>

namespace quon {

enum class ServerContentKind : std::int32_t {
  kImageDatabase = 0,
  kWebArchive = 1,
  kVideo = 2,
  kPdf = 3,
  kHypertext = 4,
  kImageMap = 5,
  kNone = 6,
  kJpeg = 7,
  kPng = 8,
  kGif = 9,
  kBmp = 10,
  kPcx = 13,
  kPlainText = 15,
};

// The private content type the answer carries for a kind. Images and plain
// text are converted before they are answered (to kinds 0 and 4), so they
// have none of their own.
constexpr std::string_view ContentTypeOf(ServerContentKind kind) {
  switch (kind) {
    case ServerContentKind::kImageDatabase: return "image/x-qif";
    case ServerContentKind::kWebArchive: return "text/x-qwebarch";
    case ServerContentKind::kVideo: return "video/x-qvf";
    case ServerContentKind::kHypertext: return "text/x-qhtml";
    case ServerContentKind::kImageMap: return "text/x-qimagemap";
    case ServerContentKind::kPdf:
    case ServerContentKind::kNone: return "unknown/x-unknown";
    default: return {};
  }
}

}  // namespace quon
