/*
 * Finds an image's format from its first bytes and maps it onto one of the supported decoder
 * modules. The library's own detection runs first, one call at a time under a process-wide mutex.
 * When it knows nothing, a signature table compiled into the program is parsed once, on first
 * need, and its entries are tried in order. The parser turns lines of the form FORMAT
 * string(offset,"bytes"); ... into entries, reporting and dropping bad lines. A found name goes
 * through an alias list; with no match at all, only a Targa or JBIG file extension can still name
 * a module.
 */
#include "converter/convert/ImageFormatDetect.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "converter/convert/ImageLibrary.h"
#include "platform/text/AsciiCase.h"

namespace quon {

namespace {

// The library's detection walks its whole module list under its own locks,
// which are OpenMP locks that spin for a long while before they sleep:
// pictures detected side by side (the server's answer threads) burnt whole
// cores waiting there. One detection at a time, the others sleep here.
std::mutex g_detecting;

// The signature table compiled into the program instead of "magic.mgk".
const char* const kStaticMagicTable[] = {
    "BMP\tstring(0,\"BA\")",
    "BMP\tstring(0,\"BM\")",
    "BMP\tstring(0,\"CI\")",
    "BMP\tstring(0,\"CP\")",
    "BMP\tstring(0,\"IC\")",
    "BMP\tstring(0,\"PI\")",
    "GIF\tstring(0,\"GIF8\")",
    "JPEG\tstring(0,\"\\377\\330\\377\")",
    "PNG\tstring(0,\"\\211PNG\\r\\n\\032\\n\")",
    "TIFF\tstring(0,\"\\115\\115\\000\\052\")",
    "TIFF\tstring(0,\"\\111\\111\\052\\000\")",
    nullptr,
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reading position within one line; records where an error was found.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Reads past the end when AtEnd is true; every caller here checks AtEnd first.
  char Peek() const { return text_[pos_]; }
  void Skip() { ++pos_; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) ++pos_;
  }
  bool TakeWord(std::string_view word) {  // case-insensitive
    if (!StartsWithNoCase(Rest(), word)) return false;
    pos_ += word.size();
    return true;
  }
  // The min keeps substr from throwing should pos_ ever pass the end of the text.
  std::string_view Rest() const { return text_.substr(std::min(pos_, text_.size())); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A line cut short is told apart from a wrong character, so each gets its own message.
enum class ParseResult { kOk, kSyntax, kEndOfLine };

char Escape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'v': return '\v';
    default: return c;  // "\?" gives "?", "\a" gives "a", any other its character
  }
}

// Parses one test: [!] string( offset , "bytes" ).
ParseResult ParseTest(LineReader& in, MagicTest& test) {
  // A leading '!' negates the test: MagicEntryMatches then passes it only when the bytes differ.
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  if (in.Peek() == '!') {
    test.truth = false;
    in.Skip();
    in.SkipSpace();
  }
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  if (!in.TakeWord("string(")) return ParseResult::kSyntax;
  in.SkipSpace();
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  bool negative = false;
  if (in.Peek() == '-' || in.Peek() == '+') {
    negative = in.Peek() == '-';
    in.Skip();
  }
  std::int64_t offset = 0;
  bool digits = false;
  while (!in.AtEnd() && std::isdigit(static_cast<unsigned char>(in.Peek()))) {
    // Once the value reaches 2^40 further digits are consumed but no longer added, so a long digit
    // run cannot overflow the 64-bit offset.
    if (offset < (std::int64_t{1} << 40)) offset = offset * 10 + (in.Peek() - '0');
    in.Skip();
    digits = true;
  }
  // A sign followed by the end of the line counts as a line cut short, not as a syntax error.
  if (!digits && in.AtEnd()) return ParseResult::kEndOfLine;
  if (!digits) return ParseResult::kSyntax;
  test.offset = negative ? -offset : offset;
  in.SkipSpace();
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  if (in.Peek() != ',') return ParseResult::kSyntax;
  in.Skip();
  in.SkipSpace();
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  if (in.Peek() != '"') return ParseResult::kSyntax;
  in.Skip();
  for (;;) {
    if (in.AtEnd()) return ParseResult::kEndOfLine;
    char c = in.Peek();
    in.Skip();
    if (c == '"') break;
    if (c == '\\') {
      if (in.AtEnd()) return ParseResult::kEndOfLine;
      c = in.Peek();
      // An octal escape takes at most three digits and is masked to one byte: "\12" gives 10,
      // "\777" (511) gives 255, and "\0" gives a zero byte.
      if (c >= '0' && c <= '7') {
        unsigned value = 0;
        for (int n = 0; n < 3 && !in.AtEnd() && in.Peek() >= '0' && in.Peek() <= '7'; ++n) {
          value = value * 8 + static_cast<unsigned>(in.Peek() - '0');
          in.Skip();
        }
        c = static_cast<char>(value & 0xFF);
      } else {
        in.Skip();
        c = Escape(c);
      }
    }
    // A string longer than kMagicMaxBytes makes the whole line a syntax error instead of being
    // truncated.
    if (test.bytes.size() == kMagicMaxBytes) return ParseResult::kSyntax;
    test.bytes.push_back(c);
  }
  in.SkipSpace();
  if (in.AtEnd()) return ParseResult::kEndOfLine;
  if (in.Peek() != ')') return ParseResult::kSyntax;
  in.Skip();
  return ParseResult::kOk;
}

void Report(const MagicReport& report, int lineNumber, std::string_view rest) {
  if (!report) return;
  // The echoed text is capped at 1024 characters so it and the prefix fit the 1200-byte buffer.
  char text[1200];
  std::snprintf(text, sizeof text, "Velmora static configure array:%d: syntax: \"%.1024s\"\n",
                lineNumber, std::string(rest.substr(0, 1024)).c_str());
  report(text);
}

void ReportEndOfLine(const MagicReport& report, int lineNumber) {
  if (!report) return;
  char text[128];
  std::snprintf(text, sizeof text,
                "Velmora static configure array:%d: syntax: \"unexpected end of line\"\n",
                lineNumber);
  report(text);
}

// Reports through the library's warning handler, as the library's own
// configuration reader does.
void LibraryReport(const std::string& text) {
  MagickCore::MagickWarning(MagickCore::ConfigureWarning, text.c_str(), nullptr);
}

// call_once runs LoadStaticTable once per process; because that function catches its own
// bad_alloc, a failed parse is not retried and g_table stays null for good.
std::once_flag g_tableOnce;
std::vector<MagicEntry>* g_table = nullptr;  // lives for the whole process
// Counts successful parses; with call_once it stays at 0 or 1.
std::atomic<int> g_loadCount{0};

void LoadStaticTable() {
  try {
    // Static so that g_table keeps pointing at live storage after the function returns.
    static std::vector<MagicEntry> table;
    table = ParseMagicLines(kStaticMagicTable, LibraryReport);
    g_table = &table;
    g_loadCount.fetch_add(1);
  } catch (const std::bad_alloc&) {
    MagickCore::MagickError(MagickCore::ResourceLimitError, "Unable to allocate image",
                            "Memory allocation failed");
  }
}

}  // namespace

std::vector<MagicEntry> ParseMagicLines(const char* const* lines, const MagicReport& report) {
  std::vector<MagicEntry> entries;
  bool warnedFull = false;
  for (int i = 0; lines && lines[i]; ++i) {
    const int lineNumber = i + 1;
    std::string_view line(lines[i]);
    // Overlong lines are cut before trimming; blank lines and '#' comments are skipped without any
    // report.
    line = line.substr(0, kMagicMaxLine);
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    LineReader in(line);
    MagicEntry entry;
    // The format name is the run of letters and digits at the start; a line opening with anything
    // else gets an empty name.
    while (!in.AtEnd() && std::isalnum(static_cast<unsigned char>(in.Peek()))) {
      entry.format.push_back(in.Peek());
      in.Skip();
    }
    in.SkipSpace();
    ParseResult result = ParseResult::kOk;
    for (;;) {
      MagicTest test;
      result = ParseTest(in, test);
      if (result != ParseResult::kOk) break;
      entry.tests.push_back(std::move(test));
      in.SkipSpace();
      if (in.AtEnd()) break;
      if (in.Peek() != ';') {
        result = ParseResult::kSyntax;
        break;
      }
      in.Skip();
      in.SkipSpace();
    }
    // A syntax error, or tests with no format name, reports the rest of the line from where
    // reading stopped. Either kind of bad line is dropped, and later lines still parse.
    if (result == ParseResult::kSyntax || (result == ParseResult::kOk && entry.format.empty())) {
      Report(report, lineNumber, in.Rest());
      continue;
    }
    if (result == ParseResult::kEndOfLine) {
      ReportEndOfLine(report, lineNumber);
      continue;
    }
    // Entries past kMagicMaxEntries are dropped, and the warning is given only once.
    if (entries.size() == kMagicMaxEntries) {
      if (!warnedFull && report) {
        report("Velmora static configure array: more than 255 entries, the rest ignored\n");
      }
      warnedFull = true;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool MagicEntryMatches(const MagicEntry& entry, std::span<const std::uint8_t> data) {
  // Without this check the loop below would accept any data for an entry with no tests.
  if (entry.tests.empty()) return false;
  for (const MagicTest& t : entry.tests) {
    // A range before the data or past its end never matches, negated or not.
    if (t.offset < 0) return false;
    const std::uint64_t off = static_cast<std::uint64_t>(t.offset);
    // Written as a subtraction so that off plus size cannot overflow. Example: 4 bytes of data,
    // offset 2, a 3-byte test: 3 > 4 - 2, so no match.
    if (off > data.size() || t.bytes.size() > data.size() - off) return false;
    const bool equal = std::memcmp(data.data() + off, t.bytes.data(), t.bytes.size()) == 0;
    // Every test of the entry must hold.
    if (equal != t.truth) return false;
  }
  return true;
}

int ReadMagicConfiguration(const char* name) {
  // Only the name magic.mgk, in any letter case, is served from the compiled table; any other name
  // gets 0.
  if (!name || !EqualsNoCase(name, "magic.mgk")) return 0;
  std::call_once(g_tableOnce, LoadStaticTable);
  return g_table != nullptr ? 1 : 0;
}

int MagicTableLoadCount() { return g_loadCount.load(); }

int GetMagicInfo(const std::uint8_t* bytes, size_t length, std::string& formatName) {
  formatName.clear();
  if (!bytes || length == 0) return 0;  // the library asserts on no data
  // Only the first kDetectBytes bytes take part, both in the library's detection and in the table
  // search.
  length = std::min(length, kDetectBytes);
  image_library::Ensure();
  char format[MaxTextExtent] = {0};
  MagickCore::MagickBooleanType known = MagickCore::MagickFalse;
  {
    // The lock covers only the library call; the table search below needs none because the table
    // is never changed after it is built.
    std::lock_guard lock(g_detecting);
    known = MagickCore::GetImageMagick(bytes, length, format);
  }
  // A positive answer that comes with an empty name is treated as unknown.
  if (known != MagickCore::MagickFalse && format[0] != '\0') {
    formatName = format;
    return 1;
  }
  // The first matching entry wins, so earlier lines of the table take precedence.
  if (!ReadMagicConfiguration("magic.mgk")) {
    MagickCore::MagickWarning(MagickCore::ConfigureWarning, "no magic configuration file found",
                              "magic.mgk");
    return 0;
  }
  const std::span<const std::uint8_t> data(bytes, length);
  for (const MagicEntry& entry : *g_table) {
    if (MagicEntryMatches(entry, data)) {
      formatName = entry.format;
      return 1;
    }
  }
  return 0;
}

std::string ModuleForFormat(std::string_view format) {
  struct Alias {
    const char* name;
    const char* module;
  };
  // APNG (the video delegate's name for PNG data) reads as PNG; PCDS would
  // only relabel Photo CD's YCC values as sRGB, so it reads as PCD.
  static const Alias kAliases[] = {
      {"BMP", "BMP"},     {"BMP2", "BMP"},    {"BMP3", "BMP"},    {"GIF", "GIF"},
      {"GIF87", "GIF"},   {"JPEG", "JPEG"},   {"JPG", "JPEG"},    {"JPE", "JPEG"},
      {"JPS", "JPEG"},    {"PJPEG", "JPEG"},  {"PNG", "PNG"},     {"PNG8", "PNG"},
      {"PNG00", "PNG"},   {"PNG24", "PNG"},   {"PNG32", "PNG"},   {"PNG48", "PNG"},
      {"PNG64", "PNG"},   {"APNG", "PNG"},    {"MNG", "MNG"},     {"JNG", "JNG"},
      {"TIFF", "TIFF"},   {"TIF", "TIFF"},    {"TIFF64", "TIFF"}, {"PTIF", "TIFF"},
      {"GROUP4", "TIFF"}, {"DCM", "DCM"},     {"JBIG", "JBIG"},   {"JBG", "JBIG"},
      {"BIE", "JBIG"},    {"PCD", "PCD"},     {"PCDS", "PCD"},    {"PICT", "PICT"},
      {"PCT", "PICT"},    {"TGA", "TGA"},     {"ICB", "TGA"},     {"VDA", "TGA"},
      {"VST", "TGA"},     {"XBM", "XBM"},     {"XPM", "XPM"},     {"PICON", "XPM"},
  };
  // The comparison ignores case; an unknown name yields an empty string, which callers treat as a
  // refusal.
  for (const Alias& a : kAliases) {
    if (EqualsNoCase(format, a.name)) return a.module;
  }
  return {};
}

std::string DetectImageFormat(std::span<const std::uint8_t> data, std::string_view extension) {
  std::string found;
  if (!data.empty() && GetMagicInfo(data.data(), data.size(), found)) {
    // A module that accepts the bytes but is not one of the twelve decides
    // too: such data is refused, never re-read as something else.
    return ModuleForFormat(found);
  }
  // Targa and JBIG carry no signature the library tests; only a file's
  // extension names them.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // After the leading dot is removed, the match ignores case: ".TGA" and ".tga" both give "TGA",
  // and an empty extension gives nothing.
  static const char* const kTga[] = {"tga", "icb", "vda", "vst"};
  static const char* const kJbig[] = {"jbg", "jbig", "bie"};
  for (const char* e : kTga)
    if (EqualsNoCase(extension, e)) return "TGA";
  for (const char* e : kJbig)
    if (EqualsNoCase(extension, e)) return "JBIG";
  return {};
}

}  // namespace quon
