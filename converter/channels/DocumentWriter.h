#pragma once
// The per-document writer of "Save to Card": turns each fetched document
// into a small handheld database with a document header and adds it to the
// collection from which the web archive is built.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

struct QHTTPRequest;
struct URLEntry;
struct DocCollection;
struct PDB;

// Per-queue counters that number the documents' names, from 0.
struct FileCounters {
  std::int32_t hypertext = 0;  // "hypt%i.pdb"
  std::int32_t image = 0;      // "img%i.pdb"
  std::int32_t imageMap = 0;   // "imgmap%i.pdb"
  std::int32_t video = 0;      // "vid%i.pdb"
};

// u32 value, u16 slot, URL, NUL (the URL length plus 7 bytes).
std::vector<std::uint8_t> MakeDocumentHeader(std::uint32_t value, std::string_view url, std::int32_t slot);
// The URL of a document header, nullopt when it is cut short.
std::optional<std::string> DocumentHeader_getUrl(std::span<const std::uint8_t> header);

// Writes the request's document (hypertext, image, image map or video; the
// other kinds give nothing) into `collection` with a header from `entry`
// (value 1 without H, 0 with it; the entry's slot) and the start flag.
// Content that does not hold together, an image or video database that
// cannot be read or is of another type, and a null collection give no
// document. True when a document was added; its counter then grows by one.
// `option` selects outputs the system never uses and is ignored.
bool WriteDocumentDatabase(const QHTTPRequest& request, const URLEntry& entry, FileCounters& counters,
                           std::uint8_t option, DocCollection* collection, bool start);

// WriteDocumentDatabase in two steps. The first makes the database of the
// request's document, unnamed and without a header: the part that does not
// depend on the order of the documents, which any thread may do ahead. Null
// when the content gives no document.
std::unique_ptr<PDB> MakeDocumentDatabase(const QHTTPRequest& request);
// The second names the database by its counter, gives it the header from
// `entry` and adds it to the collection (its records those of
// `sharedRecords` when set: see DocNode). False, adding nothing, for a null
// database or collection.
bool AddDocumentDatabase(std::unique_ptr<PDB> pdb, const URLEntry& entry, FileCounters& counters,
                         DocCollection* collection, bool start, std::uint64_t recordsSource = 0,
                         std::shared_ptr<const PDB> sharedRecords = nullptr);

}  // namespace quon
