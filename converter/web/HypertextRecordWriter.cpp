// Writing the hypertext and image-map records at the end of a page, and the
// plain-text record.
#include <algorithm>

#include "converter/pdb/BigEndian.h"
#include "converter/web/CharsetEncoding.h"
#include "converter/web/HtmlStream.h"
#include "converter/web/HypertextRecordFormat.h"

namespace quon::html {
namespace {

// No terminator is added here; callers push each NUL themselves.
void AppendBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

void HtmlStream::Emit(const std::vector<std::uint8_t>& record) {
  output_->put_block(reinterpret_cast<const char*>(record.data()), record.size());
}

// recordWritten_ is set before choosing, so at most one record is written per stream, whatever
// later calls come.
void HtmlStream::WriteRecord() {
  if (recordWritten_ || output_ == nullptr) return;
  recordWritten_ = true;
  // A page with no A HREF links, at most three counted letters and an image URL becomes an image
  // map; every other page becomes hypertext.
  if (anchorLinkCount_ == 0 && letterCount_ <= 3 && imageUrl_) {
    WriteImageMap();
  } else {
    WriteHypertext();
  }
}

// All section sizes are worked out first because the length field L precedes the sections it
// measures.
void HtmlStream::WriteHypertext() {
  if (context_ == nullptr) return;
  context_->SetRecordKind(HtmlRecordKind::kHypertext);
  // Closing here adds the form's entries before controls_ and formDataBytes_ are read for the
  // sizes.
  if (formOpen_) CloseForm();  // a FORM whose end tag never came

  // BASE is cut at its first NUL, so the NUL written after it ends it; for example, "a\0b" is
  // written as "a".
  const std::string base = base_ ? base_->substr(0, base_->find('\0')) : std::string();
  const std::size_t n = links_.size(), m = anchors_.size(), k = controls_.size();
  // linkUrls_ is written as is, so it must already hold each URL's NUL. For example, one link with
  // URL bytes "a"+NUL, an empty base and title "T" gives 2+6+2+1+2 = 13, which is odd, so one pad
  // byte follows.
  const std::size_t linkSection =
      2 + hypertext::kLinkEntrySize * n + linkUrls_.size() + (base.size() + 1) + (title_.size() + 1);
  const std::size_t linkPad = linkSection % 2;
  const std::size_t anchorPad = anchorNameBytes_ % 2;
  const std::size_t anchorSection = 2 + hypertext::kAnchorEntrySize * m + anchorNameBytes_ + anchorPad;
  const std::size_t controlSection = 2 + hypertext::kControlEntrySize * k + formDataBytes_;
  const std::size_t sections = linkSection + linkPad + anchorSection + controlSection;

  std::vector<std::uint8_t> r;
  r.reserve(hypertext::kSectionsOffset + sections + hypertext::kTextLengthSize + text_.size() + 1);
  be::Append16(r, hypertext::kVersion);
  // L counts from offset 6 to the text length field, pads included.
  be::Append32(r, static_cast<std::uint32_t>(sections));
  be::Append16(r, static_cast<std::uint16_t>(n));
  for (const Link& link : links_) {
    be::Append32(r, link.start);
    be::Append16(r, link.length);
  }
  AppendBytes(r, linkUrls_);
  AppendBytes(r, base);
  r.push_back(0);
  AppendBytes(r, title_);
  r.push_back(0);
  if (linkPad) r.push_back(0);

  be::Append16(r, static_cast<std::uint16_t>(m));
  // Both loops run newest first, so the i-th offset belongs to the i-th name.
  for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) be::Append32(r, it->position);
  for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) {
    AppendBytes(r, it->name);
    r.push_back(0);
  }
  if (anchorPad) r.push_back(0);

  be::Append16(r, static_cast<std::uint16_t>(k));
  for (const Control& c : controls_) {
    be::Append32(r, c.position);
    be::Append16(r, c.width);
    be::Append16(r, c.kind);
    be::Append16(r, c.form);
    be::Append16(r, c.number);
  }
  // formData_ runs in step with controls_: entry i belongs to control i. Submit entries hold a
  // 4-byte number instead of a value and data.
  for (std::size_t i = 0; i < k; ++i) {
    const FormData& d = formData_[i];
    be::Append16(r, d.size);
    if (controls_[i].kind == hypertext::kControlSubmit) {
      be::Append32(r, d.number);
    } else {
      be::Append16(r, d.value);
      AppendBytes(r, d.data);
    }
  }
  be::Append32(r, static_cast<std::uint32_t>(text_.size() + 1));
  AppendBytes(r, text_);
  r.push_back(0);
  Emit(r);
}

// imageUrl_ always holds a value here, because WriteRecord takes this path only when it does.
void HtmlStream::WriteImageMap() {
  if (context_ == nullptr) return;
  context_->SetRecordKind(HtmlRecordKind::kImageMap);
  std::vector<std::uint8_t> r;
  be::Append16(r, hypertext::kVersion);
  if (!areas_.empty()) {
    // L is 2 for the count, plus 8 per area, plus the URL bytes; for example, two areas and 10 URL
    // bytes give 28.
    be::Append32(r, static_cast<std::uint32_t>(areaUrls_.size() + hypertext::kAreaEntrySize * areas_.size() + 2));
    be::Append16(r, static_cast<std::uint16_t>(areas_.size()));
    for (const Area& a : areas_) {
      // Each axis on its own: a rectangle given from either corner.
      be::Append16(r, std::min(a.x1, a.x2));
      be::Append16(r, std::min(a.y1, a.y2));
      // For example, x1 = 50 and x2 = 10 give x 10 and width 40.
      be::Append16(r, static_cast<std::uint16_t>(std::max(a.x1, a.x2) - std::min(a.x1, a.x2)));
      be::Append16(r, static_cast<std::uint16_t>(std::max(a.y1, a.y2) - std::min(a.y1, a.y2)));
    }
    AppendBytes(r, areaUrls_);
  } else {
    be::Append32(r, 0);
  }
  be::Append32(r, static_cast<std::uint32_t>(imageUrl_->size() + 1));
  AppendBytes(r, *imageUrl_);
  r.push_back(0);
  Emit(r);
}

// Replaces the chunk in place with a hypertext record carrying no links, anchors or controls.
void HTPlainToHypertext(std::vector<std::uint8_t>& chunk, std::string_view charset) {
  std::string text =
      TextToWindows1252(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), charset);
  // One character is one byte now, so the cut never splits a character.
  if (text.size() > hypertext::kPlainTextCap) text.resize(hypertext::kPlainTextCap);
  std::vector<std::uint8_t> r;
  // 15 = version 2 + L 4 + count 2 + two NULs + text length 4 + final NUL 1.
  r.reserve(text.size() + 15);
  be::Append16(r, hypertext::kVersion);
  // L = 4 covers the two-byte link count and the NULs of the empty base and title; 4 is even, so
  // no pad is needed.
  be::Append32(r, 4);
  be::Append16(r, 0);
  r.push_back(0);
  r.push_back(0);
  be::Append32(r, static_cast<std::uint32_t>(text.size() + 1));
  AppendBytes(r, text);
  r.push_back(0);
  chunk.swap(r);
}

}  // namespace quon::html
