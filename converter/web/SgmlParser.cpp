/*
 * Settles the page's character encoding before any byte reaches the tokenizer, then streams bytes
 * through. Until a decision, Write holds bytes in held_; a byte-order mark, else the header
 * charset, else a prescan of the first kPrescanBytes picks the mode. Decide builds the transcoder
 * when needed and the tokenizer that drives the sink. Held bytes then go through in arrival order,
 * and later writes go straight to Feed. Finish and Fail both end the input once before passing the
 * end to the sink.
 */
#include "converter/web/SgmlParser.h"

namespace quon::html {

SgmlParser::SgmlParser(StructuredSink& sink, std::string_view headerCharset)
    : sink_(sink), header_(headerCharset) {}

SgmlParser::~SgmlParser() = default;

// A transcoder that cannot be made for the name drops the choice back to its default, so the
// tokenizer below is built from that default mode instead.
void SgmlParser::Decide(CharsetChoice choice) {
  choice_ = std::move(choice);
  if (choice_.mode == CharsetMode::kTranscoded) {
    iconv_ = std::make_unique<IconvTranscoder>(choice_.iconvName);
    if (!iconv_->Valid()) {
      iconv_.reset();
      choice_ = {};
    }
  }
  tokenizer_ = std::make_unique<SgmlTokenizer>(sink_, choice_.mode != CharsetMode::kPassThrough);
  decided_ = true;
}

bool SgmlParser::TryDecide(bool atEnd) {
  const std::string_view h = held_;
  // A BOM comes first, whatever the header says.
  if (h.starts_with("\xEF\xBB\xBF")) {
    held_.erase(0, 3);
    Decide({CharsetMode::kUtf8, {}});
    return true;
  }
  if (h.starts_with("\xFF\xFE")) {
    held_.erase(0, 2);
    Decide({CharsetMode::kTranscoded, "UTF-16LE"});
    return true;
  }
  if (h.starts_with("\xFE\xFF")) {
    held_.erase(0, 2);
    Decide({CharsetMode::kTranscoded, "UTF-16BE"});
    return true;
  }
  // Input that may still grow into a byte-order mark waits. For example, a held two-byte prefix of
  // the three-byte mark with more input to come is not judged by the header yet.
  const bool mayBeBom = !atEnd && h.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(h);
  const bool mayBeUtf16Bom = !atEnd && h.size() < 2 && (h == "\xFF" || h == "\xFE");
  if (h.empty() && !atEnd) return false;
  if (mayBeBom || mayBeUtf16Bom) return false;
  if (!header_.empty()) {
    Decide(ClassifyCharset(header_, false));
    return true;
  }
  // Without a header charset, the prescan waits for a full window of kPrescanBytes unless the
  // input has ended.
  if (h.size() < kPrescanBytes && !atEnd) return false;
  Decide(ClassifyCharset(PrescanMetaCharset(h.substr(0, kPrescanBytes)), true));
  return true;
}

void SgmlParser::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (iconv_) {
    transcoded_.clear();
    iconv_->Convert(bytes, transcoded_);
    tokenizer_->Write(transcoded_);
  } else {
    tokenizer_->Write(bytes);
  }
}

int SgmlParser::Write(const char* bytes, std::size_t length) {
  // Writes after the end are dropped, and every write reports 0.
  if (ended_ || length == 0) return 0;
  if (decided_) {
    Feed(std::string_view(bytes, length));
    return 0;
  }
  held_.append(bytes, length);
  if (TryDecide(false)) {
    std::string held;
    held.swap(held_);
    Feed(held);
  }
  return 0;
}

// ended_ makes this run once, so a Fail after Finish does not finish the tokenizer twice. With
// atEnd set, TryDecide always decides, so tokenizer_ exists below.
void SgmlParser::EndInput() {
  if (ended_) return;
  ended_ = true;
  if (!decided_) {
    TryDecide(true);
    std::string held;
    held.swap(held_);
    Feed(held);
  }
  // Drains whatever the transcoder still holds, such as a partial sequence, before the tokenizer
  // ends.
  if (iconv_) {
    transcoded_.clear();
    iconv_->Finish(transcoded_);
    if (!transcoded_.empty()) tokenizer_->Write(transcoded_);
  }
  tokenizer_->Finish();
}

int SgmlParser::Finish() {
  EndInput();
  return sink_.finish();
}

int SgmlParser::Fail(int error) {
  EndInput();
  return sink_.fail(error);
}

}  // namespace quon::html
