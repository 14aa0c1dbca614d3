/*
 * Decides where a fetched body's bytes go and implements those destinations. SinkForType picks a
 * sink from the response type. The HTML sink feeds an HTML conversion that writes into the
 * request's output. The guessing sink buffers up to kGuessSampleBytes, then hands everything to an
 * HTML or raw sink as SampleLooksLikeHtml decides. The raw sink appends bytes unchanged. Sinks
 * take Write calls and end with Finish or Abort.
 */
#include "converter/server/FetchSinks.h"

#include <vector>

#include "converter/web/CharsetEncoding.h"
#include "converter/web/HtmlStream.h"
#include "platform/text/AsciiCase.h"

namespace quon::fetch {
namespace {

// Views the tag bytes as chars so the case-insensitive prefix test can run on them.
bool TagStartsWith(std::span<const std::uint8_t> tag, std::string_view prefix) {
  return StartsWithNoCase(std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size()), prefix);
}

class HtmlSink : public BodySink {
 public:
  // output_ is declared before conversion_, so it exists before the conversion is given its
  // address and is destroyed after the conversion.
  HtmlSink(ServerRequest& request, std::string_view charset)
      : output_(request), conversion_(html::HTMLToHypertext(&request, &output_, charset)) {}

  SinkResult Write(std::span<const std::uint8_t> bytes) override {
    conversion_->Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Once the conversion reports its output cut, kComplete lets the transfer end early as a
    // success.
    return conversion_->OutputCut() ? SinkResult::kComplete : SinkResult::kMore;
  }
  void Finish() override { End(false); }
  void Abort() override { End(true); }

 private:
  void End(bool failed) {
    // Only the first of Finish or Abort reaches the conversion; later calls do nothing.
    if (ended_) return;
    ended_ = true;
    if (failed) {
      conversion_->Fail(-1);
    } else {
      conversion_->Finish();
    }
  }

  html::RequestOutputSink output_;
  std::unique_ptr<html::HtmlConversion> conversion_;
  bool ended_ = false;
};

class GuessSink : public BodySink {
 public:
  explicit GuessSink(ServerRequest& request) : request_(request) {}

  SinkResult Write(std::span<const std::uint8_t> bytes) override {
    if (inner_) return inner_->Write(bytes);
    // For example, a first write of 150 bytes fills the sample to 150 and returns kMore. A second
    // write of 100 takes 50, Decide replays the 200-byte sample, and the other 50 go to the inner
    // sink directly.
    const std::size_t take = std::min(bytes.size(), kGuessSampleBytes - sample_.size());
    sample_.insert(sample_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (sample_.size() < kGuessSampleBytes) return SinkResult::kMore;
    const SinkResult result = Decide();
    // A kComplete or kFailed from the replayed sample ends the transfer before any remaining bytes
    // are written.
    if (result != SinkResult::kMore || take == bytes.size()) return result;
    return inner_->Write(bytes.subspan(take));
  }
  void Finish() override {
    // A body shorter than the sample is decided on what arrived, even nothing, so inner_ exists
    // before it is finished or aborted.
    if (!inner_) Decide();
    inner_->Finish();
  }
  void Abort() override {
    if (!inner_) Decide();
    inner_->Abort();
  }

 private:
  SinkResult Decide() {
    if (SampleLooksLikeHtml(sample_)) {
      // An empty charset is passed because no type header named one.
      inner_ = MakeHtmlSink(request_, {});
    } else {
      inner_ = std::make_unique<RawSink>(request_);
    }
    std::vector<std::uint8_t> sample;
    sample.swap(sample_);
    // The member is swapped out first so the buffered sample is freed once replayed.
    return sample.empty() ? SinkResult::kMore : inner_->Write(sample);
  }

  ServerRequest& request_;
  std::vector<std::uint8_t> sample_;
  std::unique_ptr<BodySink> inner_;
};

}  // namespace

SinkResult RawSink::Write(std::span<const std::uint8_t> bytes) {
  return request_.AppendOutput(bytes) ? SinkResult::kMore : SinkResult::kFailed;
}

std::unique_ptr<BodySink> MakeHtmlSink(ServerRequest& request, std::string_view charset) {
  return std::make_unique<HtmlSink>(request, charset);
}

std::unique_ptr<BodySink> MakeGuessSink(ServerRequest& request) { return std::make_unique<GuessSink>(request); }

std::unique_ptr<BodySink> SinkForType(ServerRequest& request, std::string_view type,
                                      std::string_view contentTypeValue) {
  if (type == "text/html") return MakeHtmlSink(request, html::CharsetFromContentType(contentTypeValue));
  if (type.empty() || type == "www/unknown") return MakeGuessSink(request);
  // The old library had no stream for XML, so such bodies were lost; kept.
  if (type == "text/xml" || type == "application/xml") return std::make_unique<DiscardSink>();
  return std::make_unique<RawSink>(request);
}

bool SampleLooksLikeHtml(std::span<const std::uint8_t> sample) {
  if (sample.size() > kGuessSampleBytes) sample = sample.first(kGuessSampleBytes);
  // '\r' and form feed are counted nowhere. Tab and 32 to 127 count as text, other bytes below 32
  // as control, and 128 and above as high.
  long text = 0, lf = 0, ctrl = 0, high = 0;
  for (const std::uint8_t c : sample) {
    if (c == '\n') {
      ++lf;
    } else if (c == '\r' || c == 12) {
      // counted by the old library, but in no part of its formula
    } else if (c == '\t' || (c >= 32 && c <= 127)) {
      ++text;
    } else if (c < 32) {
      ++ctrl;
    } else {
      ++high;
    }
  }
  // Any sample without control bytes counts as text, whatever its high bytes. Otherwise, for
  // example, 150 text and 10 line feeds against 2 control and 8 high bytes give 160 >= 160, which
  // still counts.
  const bool isText = ctrl == 0 || text + lf >= 16 * (ctrl + high);
  if (!isText) return false;
  std::size_t lt = 0;
  while (lt < sample.size() && sample[lt] != '<') {
    // A zero byte before the first '<' rejects the sample.
    if (sample[lt] == 0) return false;
    ++lt;
  }
  if (lt == sample.size()) return false;
  const std::span<const std::uint8_t> tag = sample.subspan(lt);
  for (const std::string_view prefix : {"<HTML>", "<!DOCTYPE HTM", "<HEAD", "<TITLE>", "<BODY>", "<PLAINTEXT>"}) {
    if (TagStartsWith(tag, prefix)) return true;
  }
  // This fallback accepts any four-byte tag with 'H' or 'h' second and '>' fourth, such as "<h1>"
  // or "<HR>".
  return tag.size() >= 4 && UpperAscii(static_cast<char>(tag[1])) == 'H' && tag[3] == '>';
}

}  // namespace quon::fetch
