#pragma once
// Where the body of a fetch goes, chosen when the final response header
// ends: the HTML stream (pages become hypertext records), a guessing sink
// for documents without a type, the record's output unchanged, or nowhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "converter/server/ServerRequest.h"

namespace quon::fetch {

enum class SinkResult {
  kMore,      // keep sending
  kComplete,  // the document is complete: end the transfer as a success
  kFailed,    // the record cannot take it: end the transfer as a failure
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual SinkResult Write(std::span<const std::uint8_t> bytes) = 0;
  // The body ended (or the sink said it was complete).
  virtual void Finish() {}
  // The transfer failed; what arrived may still be written (HTML).
  virtual void Abort() {}
};

// Bodies that are not documents: error pages, redirects, XML.
class DiscardSink : public BodySink {
 public:
  SinkResult Write(std::span<const std::uint8_t>) override { return SinkResult::kMore; }
};

// The bytes unchanged into the record's output.
class RawSink : public BodySink {
 public:
  explicit RawSink(ServerRequest& request) : request_(request) {}
  SinkResult Write(std::span<const std::uint8_t> bytes) override;

 private:
  ServerRequest& request_;
};

// An HTML page through the HTML stream, which writes the record's output
// and kind. Complete once the stream's output passed its cut.
std::unique_ptr<BodySink> MakeHtmlSink(ServerRequest& request, std::string_view charset);

// Documents of unknown type: the first 200 bytes decide between the HTML
// stream and the unchanged bytes.
std::unique_ptr<BodySink> MakeGuessSink(ServerRequest& request);

// The sink for a final response's type (lower-cased, no parameters; empty
// for none) whose status keeps its body.
std::unique_ptr<BodySink> SinkForType(ServerRequest& request, std::string_view type,
                                      std::string_view contentTypeValue);

// The old library's guess: a sample that is text and whose first '<' opens
// an HTML-looking tag.
bool SampleLooksLikeHtml(std::span<const std::uint8_t> sample);

inline constexpr std::size_t kGuessSampleBytes = 200;

}  // namespace quon::fetch
