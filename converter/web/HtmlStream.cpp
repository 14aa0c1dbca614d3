/*
 * Turns the tokenizer's events into the parts of a hypertext record. put_character, put_string,
 * put_block and put_entity feed page text. start_element and end_element receive attribute values
 * indexed by the DTD's numbers; they add links, named anchors, image-map areas and form controls,
 * and they apply line layout. Text collects in text_, with white space collapsed (kept as lines
 * inside PRE), while the first TITLE's text goes to title_, and links and form entries are stamped
 * with the current text position. outputSize_ estimates the record's size, and once it passes
 * kOutputCut later events are dropped. finish and fail call WriteRecord before passing on to the
 * output sink; RequestOutputSink appends to the request and marks overflow when the cap refuses
 * bytes.
 */
#include "converter/web/HtmlStream.h"

#include <algorithm>
#include <cstdio>

#include "converter/web/HtmlDtd.h"
#include "converter/web/HypertextRecordFormat.h"
#include "converter/web/Url.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/AsciiClasses.h"

namespace quon::html {
namespace {

using hypertext::kMaxCount;
using hypertext::kMaxEntrySize;

// Only these four bytes count as white space. Form feed and other control bytes stay in the text
// in AddText.
bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Elements that browsers lay out as blocks of their own and that the layout
// step has no other rule for: each begins and ends a line, so the words on
// either side never run together.
bool IsLineBlock(int element) {
  // P, TABLE, TR, TD, TH, LI, BR and the headings have their own rules in the layout steps or in
  // start_element, so they are not listed here.
  switch (element) {
    case kElemAddress: case kElemBlockquote: case kElemCaption: case kElemCenter: case kElemDd:
    case kElemDir: case kElemDiv: case kElemDl: case kElemDt: case kElemFieldset: case kElemForm:
    case kElemHr: case kElemLegend: case kElemMenu: case kElemNoframes: case kElemNoscript:
    case kElemOl: case kElemPre: case kElemUl:
      return true;
    default:
      return false;
  }
}

// A decimal number: leading blanks skipped, reading stops at the first
// non-digit; saturates at 0xFFFF. Negative or non-numeric text gives 0.
std::uint16_t ParseNumber(std::string_view s) {
  // Examples: " 12px" gives 12, "70000" gives 65535, and "-5" gives 0 because the sign stops the
  // digits. Clamping at each step keeps v * 10 + 9 within 32 bits.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  std::uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(s[i] - '0'), 0xFFFF);
  }
  return static_cast<std::uint16_t>(v);
}

// The COORDS value split at commas (a run of commas is one separator).
std::vector<std::uint16_t> ParseCoords(std::string_view s) {
  // Each piece goes through ParseNumber. So "10,,20," gives [10, 20], and a piece like "x" still
  // adds a 0, which keeps the positions of the numbers after it.
  std::vector<std::uint16_t> numbers;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ',') ++i;
    if (i >= s.size()) break;
    const std::size_t end = std::min(s.find(',', i), s.size());
    numbers.push_back(ParseNumber(s.substr(i, end - i)));
    i = end;
  }
  return numbers;
}

// -1 none or other, 0 text, 1 submit, 2 password.
int InputType(const char* type) {
  // Only the first two letters decide, case-insensitively: "Text" gives 0, "SUBMIT" gives 1 and
  // "password" gives 2. A missing or one-letter TYPE gives -1, and that INPUT adds no control.
  if (type == nullptr || type[0] == '\0' || type[1] == '\0') return -1;
  const char a = UpperAscii(type[0]), b = UpperAscii(type[1]);
  if (a == 'T' && b == 'E') return 0;
  if (a == 'S' && b == 'U') return 1;
  if (a == 'P' && b == 'A') return 2;
  return -1;
}

}  // namespace

// When the append is refused, nothing was written; the overflow is marked on the request and -1 is
// returned.
int RequestOutputSink::put_block(const char* bytes, std::size_t length) {
  if (!request_.AppendOutput({reinterpret_cast<const std::uint8_t*>(bytes), length})) {
    request_.MarkOutputOverflow();
    return -1;
  }
  return 0;
}

// The test is strictly past the cut, so a size exactly at kOutputCut still lets events through.
bool HtmlStream::PastCut() const { return outputSize_ > hypertext::kOutputCut; }

int HtmlStream::flush() { return output_ != nullptr ? output_->flush() : 0; }

// WriteRecord runs before the sink's finish. With no sink, only WriteRecord runs. The result is 0
// either way.
int HtmlStream::finish() {
  WriteRecord();
  if (output_ != nullptr) output_->finish();
  return 0;
}

// A failed conversion still runs WriteRecord before the error reaches the sink. The result is -1
// either way.
int HtmlStream::fail(int error) {
  WriteRecord();
  if (output_ != nullptr) output_->fail(error);
  return -1;
}

// Tokenizer text takes the collapsing path (raw false), unlike entities and the labels the stream
// writes itself.
int HtmlStream::put_character(char c) {
  PutBlockWith(&c, 1, false);
  return 0;
}

int HtmlStream::put_string(const char* s) {
  PutBlockWith(s, std::char_traits<char>::length(s), false);
  return 0;
}

int HtmlStream::put_block(const char* bytes, int length) {
  if (length > 0) PutBlockWith(bytes, static_cast<std::size_t>(length), false);
  return 0;
}

// An index outside 0..99 writes nothing. The non-breaking space becomes a plain blank, and like
// every entity it goes in raw outside a title. So "&nbsp;&nbsp;" keeps both blanks, even at the
// start of a line.
int HtmlStream::put_entity(int index) {
  const int byte = EntityByte(index);
  if (byte < 0) return 0;
  const char c = index == kEntNbsp ? ' ' : static_cast<char>(byte);
  PutText(std::string_view(&c, 1));
  return 0;
}

// Text inside a TITLE goes only to the title, and only for the first TITLE. Any other text is
// added, collapsed or raw, and then counted for letters.
void HtmlStream::PutBlockWith(const char* bytes, std::size_t length, bool raw) {
  // The block that crosses the cut is still taken whole.
  if (PastCut()) return;
  if (stackTop_ > 0 && stack_[stackTop_ - 1] == kElemTitle) {
    if (inFirstTitle_) AddTitleText(bytes, length);
    return;
  }
  if (raw) {
    AddRawText(bytes, length);
  } else {
    AddText(bytes, length);
  }
  CountLetters(bytes, length);
}

void HtmlStream::PutText(std::string_view bytes) { PutBlockWith(bytes.data(), bytes.size(), true); }

// text_ first grows by the whole block and is then cut back to what was written, since collapsing
// can only shorten the text.
void HtmlStream::AddText(const char* bytes, std::size_t length) {
  if (inScript_ || inStyle_) return;
  const std::size_t before = text_.size();
  text_.resize(before + length);
  char* const start = text_.data();
  char* out = start + before;
  // The text itself is the memory of the last blank, so blocks and entities
  // in between never change what is kept.
  const char last = before > 0 ? start[before - 1] : '\n';
  if (!inPre_) {
    // White space is one blank, and none at the start of a line.
    bool blank = last == ' ' || last == '\n';
    // Example: with text ending in a newline, "  a \n b" adds "a b". A byte that is neither above
    // blank nor white space, such as a form feed, is kept as it is.
    for (std::size_t i = 0; i < length; ++i) {
      const char c = bytes[i];
      if (static_cast<unsigned char>(c) > ' ' || !IsWhite(c)) {
        blank = false;
        *out++ = c;
      } else if (!blank) {
        blank = true;
        *out++ = ' ';
      }
    }
  } else {
    // Lines stay lines (CR LF, CR and LF each end one); blanks and tabs
    // are one blank.
    bool blank = last == ' ';
    // crLineEnd_ remembers where text_ ended right after a CR's line break, so an LF that opens
    // the next block pairs with it: "x\r" followed by "\ny" gives one break, not two. Anything
    // appended in between moves the end, and the LF then counts again.
    bool afterCr = crLineEnd_ == before;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = bytes[i];
      const bool wasCr = afterCr;
      afterCr = false;
      if (c == '\n' || c == '\r') {
        if (c == '\n' && wasCr) continue;
        afterCr = c == '\r';
        blank = false;
        *out++ = '\n';
      } else if (c == ' ' || c == '\t') {
        if (!blank) *out++ = ' ';
        blank = true;
      } else {
        blank = false;
        *out++ = c;
      }
    }
    if (afterCr) crLineEnd_ = static_cast<std::size_t>(out - start);
  }
  text_.resize(static_cast<std::size_t>(out - start));
  const std::size_t kept = text_.size() - before;
  // A block that left nothing (all white space) does not count as text seen; the P rules depend on
  // this.
  if (kept > 0) ++textSeen_;
  outputSize_ += static_cast<std::int64_t>(kept);
}

// Raw text skips collapsing and PRE handling, but it is still dropped inside SCRIPT and STYLE.
void HtmlStream::AddRawText(const char* bytes, std::size_t length) {
  if (inScript_ || inStyle_) return;
  text_.append(bytes, length);
  if (length > 0) ++textSeen_;
  outputSize_ += static_cast<std::int64_t>(length);
}

// Example: "  My \n" followed by " Page " gives "My Page ", and end_element trims the last blank.
// NUL bytes are dropped.
void HtmlStream::AddTitleText(const char* bytes, std::size_t length) {
  // The pieces of a title are joined, white space as one blank and none in
  // front; the record adds one NUL.
  bool blank = title_.empty() || title_.back() == ' ';
  for (std::size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == '\0') continue;
    if (IsWhite(c)) {
      if (blank) continue;
      blank = true;
      title_ += ' ';
    } else {
      blank = false;
      title_ += c;
    }
  }
}

// The limit is checked only on entry, so one block is counted whole and can take letterCount_ well
// past 4. Blocks after that are not scanned.
void HtmlStream::CountLetters(const char* bytes, std::size_t length) {
  if (inScript_ || inStyle_ || letterCount_ > 3) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsAsciiAlpha(static_cast<unsigned char>(bytes[i]))) ++letterCount_;
  }
}

// Layout bytes bypass collapsing, SCRIPT and STYLE suppression, and the size estimate, and they do
// not count as text seen.
void HtmlStream::AppendLayout(std::string_view bytes) { text_.append(bytes); }

// Never starts the text with a break and never doubles one.
void HtmlStream::NewLine() {
  if (!text_.empty() && text_.back() != '\n') {
    text_ += '\n';
    ++outputSize_;
  }
}

// Makes text_ end in two line breaks: "x", "ab" and "ab\n" all get two newlines at the end. Empty
// text or a lone "\n" is left alone, so the page never opens with a blank line.
void HtmlStream::BlankLine() {
  const std::size_t n = text_.size();
  if (n >= 2) {
    if (text_[n - 1] != '\n') {
      text_ += "\n\n";
      outputSize_ += 2;
    } else if (text_[n - 2] != '\n') {
      text_ += '\n';
      ++outputSize_;
    }
  } else if (n == 1 && text_[0] != '\n') {
    text_ += "\n\n";
    outputSize_ += 2;
  }
}

// present and value are indexed by the element's attribute numbers, and an attribute counts only
// when it is marked present and its value is non-null. Past the cut nothing is pushed, and
// end_element drops its events by the same test.
int HtmlStream::start_element(int element, const bool* present, const char* const* value) {
  if (PastCut()) return 0;
  auto has = [&](int i) { return present[i] && value[i] != nullptr; };
  auto get = [&](int i) { return has(i) ? value[i] : nullptr; };
  switch (element) {
    case kElemA:
      if (has(kAHref)) {
        // The count and anchorLink_ change only when the link was stored, so EndLayout can close
        // only a link that this A made.
        if (AddLink(AbsoluteUrl(value[kAHref]))) {
          ++anchorLinkCount_;
          anchorLink_ = links_.size() - 1;
        }
      }
      if (has(kAName)) AddNamedAnchor(value[kAName]);
      break;
    case kElemArea:
      if (has(kAreaHref)) AddArea(get(kAreaCoords), AbsoluteUrl(value[kAreaHref]), get(kAreaShape));
      break;
    case kElemBase:
      if (has(kBaseHref)) {
        // A later BASE replaces an earlier one. The new base is resolved against the page's own
        // address, not against the previous BASE.
        base_ = value[kBaseHref];
        resolvedBase_ = context_ != nullptr ? url::Parse(value[kBaseHref], DocumentBase(), url::kAll)
                                            : std::string(value[kBaseHref]);
      }
      break;
    case kElemForm:
      // A new FORM closes one whose end tag never came.
      if (formOpen_) CloseForm();
      if (has(kFormAction)) {
        BeginForm(value[kFormAction]);
      } else {
        // The INPUTs of this form are skipped until the FORM ends.
        actionlessForm_ = true;
      }
      break;
    case kElemFrame:
      if (has(kFrameSrc)) AddFrame(AbsoluteUrl(value[kFrameSrc]), get(kFrameName));
      break;
    case kElemImg:
      if (has(kImgSrc)) AddImage(AbsoluteUrl(value[kImgSrc]), get(kImgAlt));
      break;
    case kElemInput: {
      // controls_ holds at most kMaxCount entries, and further inputs add nothing.
      if (actionlessForm_ || controls_.size() >= kMaxCount) break;
      switch (InputType(get(kInputType))) {
        case 0: AddTextField(get(kInputName), get(kInputMaxLength), get(kInputValue)); break;
        case 1: AddSubmit(get(kInputValue)); break;
        // A password field never carries the page's VALUE.
        case 2: AddTextField(get(kInputName), get(kInputMaxLength), ""); break;
        default: break;
      }
      break;
    }
    case kElemTitle:
      // A later TITLE (an SVG drawing's, say) neither renames the page nor
      // shows its text.
      inFirstTitle_ = !titleSeen_;
      titleSeen_ = true;
      break;
    default:
      // H1..H6 are numbered 34..39 in a row, so one range test covers all six.
      if (element >= kElemH1 && element <= kElemH6) NewLine();
      break;
  }
  // EMPTY elements are never pushed and always get their layout step.
  if (!IsEmptyElement(element)) {
    if (stackTop_ == kStackSlots) {
      // Elements beyond the stack's slots are only counted and get no layout step. The same number
      // of following end tags is spent on this count first.
      ++overflowDepth_;
      return 0;
    }
    stack_[stackTop_++] = element;
  }
  StartLayout(element);
  return 0;
}

int HtmlStream::end_element(int element) {
  if (PastCut()) return 0;
  // Whatever its name, an end tag first pays off one overflowed start.
  if (overflowDepth_ > 0) {
    --overflowDepth_;
    return 0;
  }
  // End tags are not matched: any end pops one entry.
  if (stackTop_ > 0) --stackTop_;
  // The FORM end and the heading breaks go by the end tag's element, even when the popped entry
  // was a different element.
  if (element == kElemForm) EndForm();
  if (element >= kElemH1 && element <= kElemH6) NewLine();
  if (element == kElemTitle && inFirstTitle_) {
    // Drops the trailing blank that AddTitleText may leave.
    if (!title_.empty() && title_.back() == ' ') title_.pop_back();
    inFirstTitle_ = false;
  }
  EndLayout(element);
  return 0;
}

void HtmlStream::StartLayout(int element) {
  // The line break comes first, so a PRE or list starts on a fresh line before its own rules
  // apply.
  if (IsLineBlock(element)) NewLine();
  switch (element) {
    case kElemScript: inScript_ = true; break;
    case kElemStyle: inStyle_ = true; break;
    case kElemPre: inPre_ = true; break;
    case kElemP:
      // textSeen_ and paragraphCount_ keep runs of empty paragraphs from stacking blank lines. The
      // first <p> has count 0 and adds a blank line. After "<p></p>" the count is 2 with no text
      // seen, so the next <p> adds none. A <p> after text gives a blank line and resets both.
      if (textSeen_ != 0 || paragraphCount_ == 0) BlankLine();
      ++paragraphCount_;
      if (textSeen_ != 0) textSeen_ = paragraphCount_ = 0;
      break;
    // BR appends its break directly, so "<br><br>" gives two breaks, unlike NewLine, which never
    // doubles one.
    case kElemBr: AppendLayout("\n"); break;
    // Only the most recent list start sets the mode; it is not restored when a nested list ends.
    case kElemUl: listMode_ = 0; break;
    case kElemOl: listMode_ = 1; break;
    case kElemDl: listMode_ = 2; break;
    case kElemLi:
      NewLine();
      if (listMode_ == 1) {
        char number[24];
        // itemNumber_ stops growing at INT32_MAX, and 24 bytes hold any int in this format.
        std::snprintf(number, sizeof number, "(%i) ", itemNumber_);
        if (itemNumber_ < INT32_MAX) ++itemNumber_;
        AppendLayout(number);
      } else {
        // Every mode other than 1 gets the fixed marker byte and a blank.
        AppendLayout("\x95 ");
      }
      break;
    case kElemTable:
    case kElemTr:
      BlankLine();
      // Reset so that the row's first cell gets no gap in front of it.
      inTableCell_ = false;
      break;
    case kElemTd:
    case kElemTh:
      // Cells after the first in a row are set apart by two blanks.
      if (inTableCell_) AppendLayout("  ");
      inTableCell_ = true;
      break;
    default: break;
  }
}

void HtmlStream::EndLayout(int element) {
  if (IsLineBlock(element)) NewLine();
  switch (element) {
    case kElemA:
      // Only the link this A created, and only while it is still current.
      if (anchorLink_ && currentLink_ == anchorLink_) CloseCurrentLink();
      // Cleared on every A end, so a later stray end tag cannot close a link that another element
      // made current.
      anchorLink_.reset();
      break;
    case kElemScript: inScript_ = false; break;
    case kElemStyle: inStyle_ = false; break;
    case kElemPre: inPre_ = false; break;
    case kElemP:
      // A closing P after text adds the blank line, and the counters then reset as in StartLayout.
      if (textSeen_ != 0 && paragraphCount_ != 0) BlankLine();
      ++paragraphCount_;
      if (textSeen_ != 0) textSeen_ = paragraphCount_ = 0;
      break;
    case kElemTr:
      // The end of a row also clears the cell flag, so the next row's first cell starts without a
      // gap.
      NewLine();
      inTableCell_ = false;
      break;
    case kElemLi: NewLine(); break;
    default: break;
  }
}

std::string HtmlStream::AbsoluteUrl(std::string_view address) const {
  std::string out;
  if (context_ == nullptr) {
    // Without a request the address is kept as given, apart from the backslash step below.
    out = address;
  } else {
    // Relative addresses resolve against BASE when one was seen, and otherwise against the page's
    // address.
    out = url::IsAbsolute(address) ? std::string(address)
                                   : url::Parse(address, base_ ? resolvedBase_ : DocumentBase(), url::kAll);
  }
  // Every backslash in the result becomes a slash, whichever path produced it.
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

const std::string& HtmlStream::DocumentBase() const {
  // Parsed once, on first use, and cached. This reads context_ without a null test, and its
  // callers check context_ first.
  if (!documentBase_) documentBase_ = url::Parse(context_->BaseAddress(), "", url::kAll);
  return *documentBase_;
}

bool HtmlStream::AddLink(std::string address) {
  // At the cap the current link is cleared, so a following CloseCurrentLink cannot extend an older
  // link.
  if (links_.size() >= kMaxCount) {
    currentLink_.reset();
    return false;
  }
  if (context_ != nullptr && context_->ClientViewerVersion() < kFragmentLinkViewerVersion) {
    // Older viewers get links without fragments: with version 5.0, "page.html#top" is stored as
    // "page.html".
    if (const std::size_t hash = address.find('#'); hash != std::string::npos) address.resize(hash);
  }
  address = url::Simplify(address);
  // A URL never holds a NUL in the record: it ends the string.
  if (const std::size_t nul = address.find('\0'); nul != std::string::npos) address.resize(nul);
  // linkUrls_ holds the URLs end to end, each ended by a NUL, and the size estimate counts that
  // NUL.
  linkUrls_ += address;
  linkUrls_ += '\0';
  outputSize_ += static_cast<std::int64_t>(address.size()) + 1;
  // The new link starts at the current text position with length 0, which marks it open, and it
  // becomes the current link.
  links_.push_back({0, Position()});
  currentLink_ = links_.size() - 1;
  return true;
}

void HtmlStream::CloseCurrentLink() {
  if (!currentLink_) return;
  Link& link = links_[*currentLink_];
  // A length already set is kept, so closing a link twice changes nothing, and the length
  // saturates at 0xFFFF. A link with empty text stays at 0.
  if (link.length == 0) {
    link.length = static_cast<std::uint16_t>(std::min<std::uint32_t>(Position() - link.start, 0xFFFF));
  }
}

void HtmlStream::AddNamedAnchor(std::string_view name) {
  // No anchor is recorded without a request, when the PDF link setting is nonzero, or past
  // kMaxCount.
  if (context_ == nullptr || context_->PdfLinkSetting() != 0 || anchors_.size() >= kMaxCount) return;
  std::string own(name.substr(0, name.find('\0')));
  // The name bytes plus one NUL per anchor are tallied for the record.
  anchorNameBytes_ += own.size() + 1;
  anchors_.push_back({std::move(own), Position()});
}

void HtmlStream::AddImage(const std::string& address, const char* alt) {
  // imageUrl_ keeps the last image's address even when the link table is full.
  imageUrl_ = address.substr(0, address.find('\0'));
  const bool linked = AddLink(address);
  // The label goes through AddText directly, so it collapses like page text but is not counted for
  // letters. An empty ALT gives an empty label and a zero-length link.
  const std::string_view label = alt != nullptr ? std::string_view(alt) : std::string_view("[image]");
  AddText(label.data(), label.size());
  // The link spans only the label.
  if (linked) CloseCurrentLink();
}

void HtmlStream::AddFrame(std::string address, const char* name) {
  // A frame stands on its own between blank lines. Without NAME, its label is "[[ Frame ]]".
  BlankLine();
  const bool linked = AddLink(std::move(address));
  const std::string label = name != nullptr ? std::string("Frame: ") + name : std::string("[[ Frame ]]");
  AddText(label.data(), label.size());
  if (linked) CloseCurrentLink();
  BlankLine();
}

void HtmlStream::AddArea(const char* coords, const std::string& address, const char* shape) {
  // The URL is stored even when COORDS is missing.
  if (areas_.size() >= kMaxCount) return;
  areaUrls_.append(address.substr(0, address.find('\0')));
  areaUrls_ += '\0';
  Area area;
  if (coords != nullptr) {
    const std::vector<std::uint16_t> n = ParseCoords(coords);
    const std::string_view kind = shape != nullptr ? std::string_view(shape) : std::string_view();
    // These are prefix tests, so "circle" and "CIRC" both match. Example: "50,40,10" gives
    // (40,30)-(60,50). The low corner stops at 0 and the high corner at 0xFFFF.
    if (StartsWithNoCase(kind, "circ") && n.size() >= 3) {
      // Its bounding square: (x - r, y - r) to (x + r, y + r).
      area.x1 = static_cast<std::uint16_t>(n[0] > n[2] ? n[0] - n[2] : 0);
      area.y1 = static_cast<std::uint16_t>(n[1] > n[2] ? n[1] - n[2] : 0);
      area.x2 = static_cast<std::uint16_t>(std::min<std::uint32_t>(n[0] + n[2], 0xFFFF));
      area.y2 = static_cast<std::uint16_t>(std::min<std::uint32_t>(n[1] + n[2], 0xFFFF));
    } else if (StartsWithNoCase(kind, "poly") && n.size() >= 2) {
      // Its bounding box.
      area.x1 = area.x2 = n[0];
      area.y1 = area.y2 = n[1];
      for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
        area.x1 = std::min(area.x1, n[i]);
        area.x2 = std::max(area.x2, n[i]);
        area.y1 = std::min(area.y1, n[i + 1]);
        area.y2 = std::max(area.y2, n[i + 1]);
      }
    } else {
      // Rectangles and any other shape take the first four numbers or fewer, in the order x1, y1,
      // x2, y2.
      std::uint16_t* fields[] = {&area.x1, &area.y1, &area.x2, &area.y2};
      for (std::size_t i = 0; i < n.size() && i < 4; ++i) *fields[i] = n[i];
    }
  }
  areas_.push_back(area);
  // Each area adds a fixed estimate to the size, not its real byte count.
  outputSize_ += hypertext::kAreaOutputEstimate;
}

void HtmlStream::BeginForm(const char* action) {
  // The entry data is the URL cut at its first NUL, a terminating NUL, and one more NUL when
  // needed to make the length even. A 10-byte URL gives 12 bytes.
  std::string data = AbsoluteUrl(action);
  data.resize(std::min(data.find('\0'), data.size()));
  data += '\0';
  if (data.size() % 2 != 0) data += '\0';  // the URL's length was even
  const std::size_t size = data.size() + hypertext::kDataEntryHeader;
  // The whole entry, header included, must fit kMaxEntrySize, and the control table must have
  // room.
  if (size > kMaxEntrySize || controls_.size() >= kMaxCount) {
    actionlessForm_ = true;  // an ACTION that does not fit: treated as action-less
    return;
  }
  ++formCount_;
  controlsInForm_ = 0;
  formDataBytesInForm_ = 0;
  // controls_ and formData_ grow in step, since BeginForm, AddTextField and AddSubmit each push
  // one of each. This index therefore names the form's entry in both tables.
  lastFormEntry_ = controls_.size();
  controls_.push_back({Position(), 0, hypertext::kControlForm, static_cast<std::uint16_t>(formCount_), 0});
  formData_.push_back({static_cast<std::uint16_t>(size), 0, std::move(data), 0});
  formDataBytes_ += static_cast<std::uint32_t>(size);
  formDataBytesInForm_ += static_cast<std::uint32_t>(size);
  formOpen_ = true;
}

void HtmlStream::AddTextField(const char* name, const char* maxLength, const char* value) {
  std::string_view n = name != nullptr ? std::string_view(name) : std::string_view();
  std::string_view v = value != nullptr ? std::string_view(value) : std::string_view();
  // The entry (4 + name + NUL + value + NUL + pad) never exceeds 0xFFFF:
  // cut the value, then the name.
  constexpr std::size_t kRoom = kMaxEntrySize - hypertext::kDataEntryHeader - 2 - 1;
  // kRoom leaves out the header, the two NULs and one pad byte. The value is cut first: with a
  // 10-byte name and an overlong value, the value keeps kRoom - 10 bytes. The name is cut only
  // when it alone exceeds kRoom.
  if (n.size() + v.size() > kRoom) v = v.substr(0, kRoom > n.size() ? kRoom - n.size() : 0);
  if (n.size() + v.size() > kRoom) n = n.substr(0, kRoom);
  ++controlsInForm_;
  controls_.push_back({Position(), hypertext::kTextFieldWidth, hypertext::kControlTextField,
                       static_cast<std::uint16_t>(formCount_), static_cast<std::uint16_t>(controlsInForm_)});
  // PutText writes the blanks raw, so the field's room survives collapsing and counts in the size
  // estimate.
  PutText(std::string(hypertext::kTextFieldWidth, ' '));  // the field's room in the text
  std::string data;
  data.reserve(n.size() + v.size() + 3);
  data.append(n);
  data += '\0';
  data.append(v);
  data += '\0';
  // There are n + v + 2 bytes so far, and an odd n + v is padded to even. Name "q" with an empty
  // value gives q, NUL, NUL and a pad.
  if ((n.size() + v.size()) % 2 != 0) data += '\0';
  const auto size = static_cast<std::uint16_t>(data.size() + hypertext::kDataEntryHeader);
  // A missing MAXLENGTH gives 0.
  const std::uint16_t limit = maxLength != nullptr ? ParseNumber(maxLength) : 0;
  formData_.push_back({size, limit, std::move(data), 0});
  formDataBytes_ += size;
  formDataBytesInForm_ += size;
}

void HtmlStream::AddSubmit(const char* label) {
  // Without VALUE the button reads "Submit". Its width is the label's length, at most 0xFFFF.
  const std::string_view text = label != nullptr ? std::string_view(label) : std::string_view("Submit");
  ++controlsInForm_;
  controls_.push_back({Position(), static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF)),
                       hypertext::kControlSubmit, static_cast<std::uint16_t>(formCount_),
                       static_cast<std::uint16_t>(controlsInForm_)});
  PutText(text);
  formDataBytesInForm_ += hypertext::kSubmitEntrySize;
  // The submit entry records the form's running data size, this entry included.
  formData_.push_back({hypertext::kSubmitEntrySize, 0, {}, formDataBytesInForm_});
  formDataBytes_ += hypertext::kSubmitEntrySize;
}

void HtmlStream::EndForm() {
  // The end of an action-less form only clears the flag. A FORM whose ACTION did not fit also ends
  // here.
  if (actionlessForm_) {
    actionlessForm_ = false;
    return;
  }
  CloseForm();
}

void HtmlStream::CloseForm() {
  formOpen_ = false;
  // The form's entry gets its control count plus one, at most 0xFFFF. If no form has begun, no
  // entry changes.
  if (lastFormEntry_) {
    formData_[*lastFormEntry_].value = static_cast<std::uint16_t>(std::min(controlsInForm_ + 1, 0xFFFF));
  }
}

std::unique_ptr<HtmlConversion> HTMLToHypertext(HtmlContext* request, ByteSink* output,
                                                std::string_view charset) {
  // Without a request there is no conversion.
  if (request == nullptr) return nullptr;
  return std::make_unique<HtmlConversion>(request, output, charset);
}

}  // namespace quon::html
