/*
 * Turns a fetched answer into a small handheld database and files it in the collection.
 * MakeDocumentDatabase builds records from hypertext or image-map content, or reads an image or
 * video database that arrives whole. AddDocumentDatabase then names the database from its kind's
 * counter, attaches a header from MakeDocumentHeader and passes it to DocCollection_add.
 * WriteDocumentDatabase runs both steps back to back. Callers that prepare documents ahead call
 * the two steps apart, so that names follow the order of AddDocumentDatabase calls.
 */
#include "converter/channels/DocumentWriter.h"

#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/UrlList.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/pdb/BigEndian.h"
#include "converter/pdb/PDB.h"

namespace quon {
namespace {

// For example, stem "hypt" and number 3 give "hypt3.pdb".
std::string Name(const char* stem, std::int32_t number) { return stem + std::to_string(number) + ".pdb"; }

// A received database of the expected type, or null.
std::unique_ptr<PDB> ParseDatabase(std::span<const std::uint8_t> body, std::uint32_t type) {
  auto pdb = PDB_parse(body, 0);
  if (pdb == nullptr || pdb->type != type) return nullptr;
  return pdb;
}

}  // namespace

std::vector<std::uint8_t> MakeDocumentHeader(std::uint32_t value, std::string_view url, std::int32_t slot) {
  std::vector<std::uint8_t> header;
  header.reserve(url.size() + webdoc::kHeaderUrlOffset + 1);
  be::Append32(header, value);
  // The slot is cut to 16 bits, so a slot of -1 is stored as 0xFFFF.
  be::Append16(header, static_cast<std::uint16_t>(slot));
  header.insert(header.end(), url.begin(), url.end());
  header.push_back(0);
  return header;
}

std::optional<std::string> DocumentHeader_getUrl(std::span<const std::uint8_t> header) {
  // A header without a NUL after the URL's offset, such as one cut short, gives nullopt.
  const auto url = StringAt(header, webdoc::kHeaderUrlOffset);
  if (!url) return std::nullopt;
  return std::string(*url);
}

std::unique_ptr<PDB> MakeDocumentDatabase(const QHTTPRequest& request) {
  const auto body = QHTTPRequest_GetBody(request);
  std::unique_ptr<PDB> pdb;
  switch (QHTTPRequest_GetKind(request)) {
    case kQhttpKindHypertext:
      pdb = PDB_new(nullptr, webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
      // When the content does not hold together, the half-built database is dropped.
      return Hypertext_toRecords(*pdb, body) ? std::move(pdb) : nullptr;
    case kQhttpKindImageMap:
      pdb = PDB_new(nullptr, webdoc::kTypeImageMap, webdoc::kCreatorViewer, 0);
      return ImageMap_toRecords(*pdb, body) ? std::move(pdb) : nullptr;
    // Images and videos arrive as databases, so they are only checked for their type, not rebuilt.
    case kQhttpKindImage: return ParseDatabase(body, webdoc::kTypeImage);
    case kQhttpKindVideo: return ParseDatabase(body, webdoc::kTypeVideo);
    default: return nullptr;
  }
}

bool AddDocumentDatabase(std::unique_ptr<PDB> pdb, const URLEntry& entry, FileCounters& counters,
                         DocCollection* collection, bool start, std::uint64_t recordsSource,
                         std::shared_ptr<const PDB> sharedRecords) {
  if (pdb == nullptr || collection == nullptr) return false;
  std::int32_t* counter = nullptr;
  const char* stem = nullptr;
  switch (pdb->type) {
    case webdoc::kTypeHypertext: counter = &counters.hypertext; stem = "hypt"; break;
    case webdoc::kTypeImageMap: counter = &counters.imageMap; stem = "imgmap"; break;
    case webdoc::kTypeImage: counter = &counters.image; stem = "img"; break;
    case webdoc::kTypeVideo: counter = &counters.video; stem = "vid"; break;
    default: return false;
  }
  PDB_setName(*pdb, Name(stem, *counter).c_str());
  const std::uint32_t value =
      (entry.flags & kUrlFlagLinkAdded) != 0 ? webdoc::kHeaderLinkEntry : webdoc::kHeaderOwnEntry;
  const auto header = MakeDocumentHeader(value, entry.text, entry.slot);
  // Returning before the increment leaves the counter as it was, so a failed header leaves no gap
  // in the numbering.
  if (!PDB_setAppInfo(*pdb, header.data(), header.size())) return false;
  ++*counter;
  DocCollection_add(*collection, std::move(pdb), start, recordsSource, std::move(sharedRecords));
  return true;
}

bool WriteDocumentDatabase(const QHTTPRequest& request, const URLEntry& entry, FileCounters& counters,
                           std::uint8_t /*option*/, DocCollection* collection, bool start) {
  if (collection == nullptr) return false;
  return AddDocumentDatabase(MakeDocumentDatabase(request), entry, counters, collection, start);
}

}  // namespace quon
