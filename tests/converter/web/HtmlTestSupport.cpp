/*
 * Test helpers: an EventRecorder that turns each structured-sink call into a short text token, two
 * bounds-checked readers that parse hypertext and image-map records byte by byte, a hex dumper, a
 * runner for Python scripts and a loader for installed HTML manuals. Both readers share a Cursor.
 * ReadRecordStart reads the version and the section length L. The section parsers then read with
 * the cursor's end set to 6 + L, and ReadFinalString widens the end to the whole record to take
 * the trailing length and string. After any failure every Cursor read does nothing, so a parser
 * can read a run of fields and check ok once.
 */
#include "HtmlTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quon::htmltest {
namespace {

// Byte-wise big-endian reading with bounds: the image map's fields can sit
// at odd offsets, so nothing is ever cast to a wider type.
struct Cursor {
  // The record being read. end bounds every read: first the whole record, then 6 + L while
  // sections are parsed, then the whole record again.
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  std::size_t end = 0;
  // Once false it stays false, and every later read does nothing, returning zero or empty; error
  // keeps the first reason.
  bool ok = true;
  std::string error;

  bool need(std::size_t n, const char* what) {
    if (!ok) return false;
    // Written as end - pos < n rather than pos + n > end, so a huge n cannot wrap around.
    if (pos > end || end - pos < n) {
      ok = false;
      error = std::string("truncated at ") + what + " (offset " + std::to_string(pos) + ")";
    }
    return ok;
  }
  // Big-endian: bytes 01 02 give 258. By default the field must sit at an even offset, or the read
  // fails.
  std::uint16_t u16(const char* what, bool even = true) {
    if (!need(2, what)) return 0;
    if (even && pos % 2 != 0) {
      ok = false;
      error = std::string("odd offset of ") + what + " (" + std::to_string(pos) + ")";
      return 0;
    }
    const std::uint16_t v = static_cast<std::uint16_t>((bytes[pos] << 8) | bytes[pos + 1]);
    pos += 2;
    return v;
  }
  std::uint32_t u32(const char* what, bool even = true) {
    // Only the high half's offset is checked: if it was even, the low half's offset pos + 2 is
    // even too.
    const std::uint32_t hi = u16(what, even);
    const std::uint32_t lo = u16(what, false);
    return (hi << 16) | lo;
  }
  // Looks for the NUL only before end, so a string cannot run past its section; the NUL is
  // consumed but not returned.
  std::string cstring(const char* what) {
    if (!ok) return {};
    for (std::size_t i = pos; i < end; ++i) {
      if (bytes[i] == 0) {
        std::string s(reinterpret_cast<const char*>(bytes.data()) + pos, i - pos);
        pos = i + 1;
        return s;
      }
    }
    ok = false;
    error = std::string("unterminated ") + what;
    return {};
  }
  std::string raw(std::size_t n, const char* what) {
    if (!need(n, what)) return {};
    std::string s(reinterpret_cast<const char*>(bytes.data()) + pos, n);
    pos += n;
    return s;
  }
  // Pads a run that began at countedFrom to an even length. A run from offset 6 that is now at 11
  // has odd length 5, so the byte at 11 must be NUL and pos becomes 12.
  void pad(std::size_t countedFrom, const char* what) {
    if (!ok || (pos - countedFrom) % 2 == 0) return;
    if (!need(1, what)) return;
    if (bytes[pos] != 0) {
      ok = false;
      error = std::string("pad byte not NUL after ") + what;
    }
    ++pos;
  }
};

bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// Both records open with version 1 and the section length L (6 + L is where
// the sections end).
bool ReadRecordStart(Cursor& c, std::uint32_t& sectionLength, std::string& error) {
  // u16 returns 0 on a short record, so c.ok tells truncation apart from a wrong version.
  if (c.u16("version") != 1) return Fail(error, c.ok ? "version is not 1" : c.error);
  sectionLength = c.u32("section length");
  if (!c.ok) return Fail(error, c.error);
  // Six bytes were just read, so the size is at least 6 and the subtraction cannot wrap.
  if (sectionLength > c.bytes.size() - 6) return Fail(error, "section length past the record");
  return true;
}

// Both records close with a 32-bit length and a NUL-ended string that fills
// the rest of the record.
bool ReadFinalString(Cursor& c, const std::string& what, bool evenLength, std::string& out,
                     std::string& error) {
  const std::span<const std::uint8_t> record = c.bytes;
  // Lifts the 6 + L bound so the length and string after the sections can be read.
  c.end = record.size();
  const std::uint32_t n = c.u32((what + " length").c_str(), evenLength);
  if (!c.ok) return Fail(error, c.error);
  // The length counts the NUL: text xy is stored as length 3 and bytes x, y, 0, and these must be
  // exactly the rest of the record.
  if (n != record.size() - c.pos) return Fail(error, what + " length does not match the remaining bytes");
  if (n == 0 || record.back() != 0) return Fail(error, what + " not ended by NUL");
  out.assign(reinterpret_cast<const char*>(record.data()) + c.pos, n - 1);
  return true;
}

}  // namespace

int EventRecorder::put_character(char c) {
  char b[8];
  std::snprintf(b, sizeof b, "C%02X", static_cast<unsigned char>(c));
  events.emplace_back(b);
  return 0;
}

int EventRecorder::put_string(const char* s) {
  events.push_back(std::string("P\"").append(s).append("\""));
  return 0;
}

int EventRecorder::put_block(const char* bytes, int length) {
  events.push_back(std::string("B\"").append(bytes, static_cast<std::size_t>(length)).append("\""));
  return 0;
}

int EventRecorder::start_element(int element, const bool* present, const char* const* value) {
  events.push_back("S" + std::to_string(element));
  Start s{element, {}, {}};
  // Copies every kMaxAttributes slot and writes <null> for a null value, so tests can check flags
  // and values by index as strings.
  for (int i = 0; i < html::kMaxAttributes; ++i) {
    s.present.push_back(present[i]);
    s.values.push_back(value[i] != nullptr ? value[i] : "<null>");
  }
  starts.push_back(std::move(s));
  return 0;
}

int EventRecorder::end_element(int element) {
  events.push_back(std::string("E").append(std::to_string(element)));
  return 0;
}

int EventRecorder::put_entity(int index) {
  events.push_back(std::string("N").append(std::to_string(index)));
  return 0;
}

// Both unparsed callbacks record the same U, so the joined string cannot tell a begin from an end.
int EventRecorder::unparsed_begin_element(const char*, int) {
  events.emplace_back("U");
  return 0;
}

int EventRecorder::unparsed_end_element(const char*, int) {
  events.emplace_back("U");
  return 0;
}

std::string EventRecorder::joined() const {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ' ';
    out += e;
  }
  return out;
}

bool ReadHypertext(std::span<const std::uint8_t> record, HypertextRecord& out, std::string& error) {
  out = {};
  Cursor c{record, 0, record.size(), true, {}};
  if (!ReadRecordStart(c, out.sectionLength, error)) return false;
  // The text length field sits at 6 + L and is read as an even field, hence the parity check.
  const std::size_t textField = 6 + static_cast<std::size_t>(out.sectionLength);
  if (textField % 2 != 0) return Fail(error, "6 + L is odd");
  c.end = textField;

  // Link section.
  const std::size_t linkStart = c.pos;
  const std::uint16_t n = c.u16("link count");
  // Stops at the first failed read, so a large count in a truncated record does not push thousands
  // of zero entries.
  for (std::uint16_t i = 0; i < n && c.ok; ++i) {
    HypertextRecord::Link l;
    l.start = c.u32("link start");
    l.length = c.u16("link length");
    out.links.push_back(l);
  }
  for (auto& l : out.links) l.url = c.cstring("link URL");
  out.base = c.cstring("base");
  out.title = c.cstring("title");
  c.pad(linkStart, "title");
  if (!c.ok) return Fail(error, c.error);

  // Sections that would begin at or after 6 + L are absent.
  if (c.pos < textField) {
    out.hasAnchorSection = true;
    const std::uint16_t m = c.u16("anchor count");
    for (std::uint16_t i = 0; i < m && c.ok; ++i) out.anchors.push_back({c.u32("anchor offset"), {}});
    const std::size_t namesStart = c.pos;
    for (auto& a : out.anchors) a.name = c.cstring("anchor name");
    c.pad(namesStart, "anchor names");
    if (!c.ok) return Fail(error, c.error);
  }
  if (c.pos < textField) {
    const std::uint16_t k = c.u16("control count");
    for (std::uint16_t i = 0; i < k && c.ok; ++i) {
      HypertextRecord::Control ctl{};
      ctl.offset = c.u32("control offset");
      ctl.width = c.u16("control width");
      ctl.kind = c.u16("control kind");
      ctl.form = c.u16("form number");
      ctl.number = c.u16("control number");
      out.controls.push_back(ctl);
    }
    for (auto& ctl : out.controls) {
      if (!c.ok) break;
      // The size counts its own two bytes: a submit entry is 2 + 4 = 6, and a data entry of size 8
      // holds the value and 4 data bytes.
      ctl.size = c.u16("data size");
      if (ctl.kind == 3) {
        if (ctl.size != 6) return Fail(error, "submit entry size is not 6");
        ctl.sum = c.u32("submit number");
      } else if (ctl.kind == 1 || ctl.kind == 2) {
        if (ctl.size < 4) return Fail(error, "data entry smaller than 4");
        ctl.value = c.u16("data value");
        // Data bytes are not padded, so an odd count makes the next even read fail.
        ctl.data = c.raw(ctl.size - 4u, "data bytes");
      } else {
        return Fail(error, "unknown control kind " + std::to_string(ctl.kind));
      }
    }
    if (!c.ok) return Fail(error, c.error);
  }
  if (c.pos != textField) return Fail(error, "sections end at " + std::to_string(c.pos) + ", L says " +
                                                 std::to_string(textField));
  return ReadFinalString(c, "text", true, out.text, error);
}

bool ReadImageMap(std::span<const std::uint8_t> record, ImageMapRecord& out, std::string& error) {
  out = {};
  Cursor c{record, 0, record.size(), true, {}};
  if (!ReadRecordStart(c, out.sectionLength, error)) return false;
  const std::size_t urlField = 6 + static_cast<std::size_t>(out.sectionLength);
  // L of 0 means there is no area section; the image URL length then follows directly.
  if (out.sectionLength > 0) {
    c.end = urlField;
    const std::uint16_t a = c.u16("area count");
    for (std::uint16_t i = 0; i < a && c.ok; ++i) {
      ImageMapRecord::Area area{};
      area.x = c.u16("x");
      area.y = c.u16("y");
      area.w = c.u16("width");
      area.h = c.u16("height");
      out.areas.push_back(area);
    }
    for (auto& area : out.areas) area.url = c.cstring("area URL");
    if (!c.ok) return Fail(error, c.error);
    // Area URLs are not padded, so 6 + L may be odd; the image URL length is therefore read
    // without the even check.
    if (c.pos != urlField) return Fail(error, "areas do not end at 6 + L");
  }
  return ReadFinalString(c, "image URL", false, out.imageUrl, error);
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char b[4];
  for (const std::uint8_t v : bytes) {
    // Three characters plus the NUL fill b exactly; the blank after the last byte is removed, so
    // two bytes come out as 01 AB.
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Script and input go through temporary files, python3 reads the input on standard input, and its
// output is read in 64 KiB chunks. Returns an empty string when a file or the process cannot be
// created, just as when the script prints nothing.
std::string RunPython(const std::string& script, const std::string& input) {
  char scriptName[] = "/tmp/quon_html_scriptXXXXXX";
  char inputName[] = "/tmp/quon_html_inputXXXXXX";
  const int sfd = mkstemp(scriptName);
  const int ifd = mkstemp(inputName);
  if (sfd < 0 || ifd < 0) return {};
  close(sfd);
  close(ifd);
  std::ofstream(scriptName, std::ios::binary) << script;
  std::ofstream(inputName, std::ios::binary) << input;
  std::string output;
  if (FILE* p = popen((std::string("python3 ") + scriptName + " < " + inputName).c_str(), "r")) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, got);
    pclose(p);
  }
  std::remove(scriptName);
  std::remove(inputName);
  return output;
}

std::vector<std::pair<std::filesystem::path, std::string>> ManualPages() {
  std::vector<std::filesystem::path> files = {"/usr/share/doc/zlib1g-dev/examples/zlib_how.html",
                                              "/usr/share/doc/python3/python-policy.html"};
  std::error_code ec;
  std::vector<std::filesystem::path> lqr;
  // With the error_code form a missing directory yields no entries; sorting keeps the choice of
  // the first ten stable whatever the directory order.
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc/liblqr-1-0-dev/html", ec)) {
    if (e.path().extension() == ".html") lqr.push_back(e.path());
  }
  std::sort(lqr.begin(), lqr.end());
  if (lqr.size() > 10) lqr.resize(10);
  files.insert(files.end(), lqr.begin(), lqr.end());
  std::vector<std::pair<std::filesystem::path, std::string>> pages;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    pages.emplace_back(f, ss.str());
  }
  return pages;
}

}  // namespace quon::htmltest
