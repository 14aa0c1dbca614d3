#pragma once
// Shared by the HTML, URL and record tests: an event recorder for the page
// tokenizer, a reader of the hypertext and image-map records written from the
// record layout (not from the writer), and a way to run Python oracles.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "converter/web/SgmlStructuredSink.h"

namespace quon::htmltest {

// Records events as B"text" (block), C41 (character, hex), Sn (start; with
// its attributes in `attributes`), En, Nn (entity), U (unparsed).
class EventRecorder : public html::StructuredSink {
 public:
  struct Start {
    int element;
    std::vector<bool> present;
    std::vector<std::string> values;  // "<null>" for a valueless attribute
  };
  int flush() override { return 0; }
  int finish() override { finished = true; return 0; }
  int fail(int) override { failed = true; return -1; }
  int put_character(char c) override;
  int put_string(const char* s) override;
  int put_block(const char* bytes, int length) override;
  int start_element(int element, const bool* present, const char* const* value) override;
  int end_element(int element) override;
  int put_entity(int index) override;
  int unparsed_begin_element(const char*, int) override;
  int unparsed_end_element(const char*, int) override;

  std::string joined() const;  // events separated by blanks
  std::vector<std::string> events;
  std::vector<Start> starts;
  bool finished = false;
  bool failed = false;
};

struct HypertextRecord {
  struct Link { std::uint32_t start; std::uint16_t length; std::string url; };
  struct Anchor { std::uint32_t offset; std::string name; };
  struct Control {
    std::uint32_t offset;
    std::uint16_t width, kind, form, number;
    std::uint16_t size, value;
    std::string data;
    std::uint32_t sum;
  };
  std::uint32_t sectionLength = 0;
  std::vector<Link> links;
  std::string base, title;  // without their final NUL
  std::vector<Anchor> anchors;
  std::vector<Control> controls;
  std::string text;         // without its final NUL
  bool hasAnchorSection = false;
};

struct ImageMapRecord {
  struct Area { std::uint16_t x, y, w, h; std::string url; };
  std::uint32_t sectionLength = 0;
  std::vector<Area> areas;
  std::string imageUrl;
};

// Both readers check every length against the record and the properties the
// viewer relies on (6 + L even for hypertext, text length = remaining bytes,
// counts = entries); on a violation they return false with a reason.
bool ReadHypertext(std::span<const std::uint8_t> record, HypertextRecord& out, std::string& error);
bool ReadImageMap(std::span<const std::uint8_t> record, ImageMapRecord& out, std::string& error);

std::string Hex(std::span<const std::uint8_t> bytes);

// Runs python3 with the script on the input; returns its standard output.
std::string RunPython(const std::string& script, const std::string& input);

// Real pages no one here wrote: HTML manuals that Debian installs with the
// project's packages (zlib1g-dev and python3; the liblqr manual comes with
// ImageMagick's development package), each with its bytes. Missing files are
// left out.
std::vector<std::pair<std::filesystem::path, std::string>> ManualPages();

}  // namespace quon::htmltest
