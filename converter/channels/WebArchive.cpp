#include "converter/channels/WebArchive.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

#include "converter/channels/DocumentContent.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/QhttpUrl.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/pdb/BigEndian.h"
#include "platform/text/Windows1252.h"

namespace quon {
namespace {

using Record = std::vector<std::uint8_t>;

std::uint16_t KindCode(std::uint32_t type) {
  switch (type) {
    case webdoc::kTypeImage: return webdoc::kKindCodeImage;
    case webdoc::kTypeHypertext: return webdoc::kKindCodeHypertext;
    case webdoc::kTypeImageMap: return webdoc::kKindCodeImageMap;
    case webdoc::kTypeVideo: return webdoc::kKindCodeVideo;
    default: return 0;
  }
}

struct Included {
  const DocNode* node;
  std::uint32_t directory;           // its record number g
  std::optional<std::string> url;    // from its document header
};

class ArchiveBuilder {
 public:
  ArchiveBuilder(const DocCollection& collection, std::string name) : name_(std::move(name)) {
    std::size_t total = 1;
    for (const DocNode& node : collection.nodes) {
      const std::size_t records = PDB_countRecords(*node.pdb);
      if (total + 1 + records > pdb_format::kMaxRecords) break;
      std::optional<std::string> url;
      if (node.pdb->appInfo) url = DocumentHeader_getUrl(*node.pdb->appInfo);
      docs_.push_back({&node, static_cast<std::uint32_t>(total), std::move(url)});
      total += 1 + records;
    }
  }

  std::size_t IncludedCount() const { return docs_.size(); }

  std::unique_ptr<PDB> Build() {
    auto archive = PDB_new(name_.c_str(), webdoc::kTypeWebArchive, webdoc::kCreatorViewer, 0);
    linkName_.assign(reinterpret_cast<const char*>(archive->name), ::strnlen(reinterpret_cast<const char*>(archive->name),
                                                                             pdb_format::kNameSize));
    Add(*archive, HeaderRecord());
    for (const auto& doc : docs_) {
      Record directory;
      be::Append16(directory, KindCode(doc.node->pdb->type));
      be::Append16(directory, static_cast<std::uint16_t>(PDB_countRecords(*doc.node->pdb)));
      AppendLink(directory, doc.directory);
      Add(*archive, directory);
      std::vector<Record> records;
      for (const PDBRecord& r : doc.node->pdb->records) records.push_back(r.data);
      RewriteLinks(doc.node->pdb->type, records);
      for (const Record& r : records) Add(*archive, r);
    }
    return archive;
  }

 private:
  void AppendLink(Record& out, std::uint32_t g) const {
    const std::string link = std::string(webdoc::kArchiveLinkScheme) + linkName_ + "?" + std::to_string(g);
    out.insert(out.end(), link.begin(), link.end());
    out.push_back(0);
  }

  Record HeaderRecord() const {
    std::array<std::uint32_t, 4> counts{};
    const Included* start = nullptr;
    for (const auto& doc : docs_) {
      if (const int i = DocCollection_countIndex(doc.node->pdb->type); i >= 0) ++counts[static_cast<std::size_t>(i)];
      if (start == nullptr && doc.node->start) start = &doc;
    }
    Record header(webdoc::kArchiveCountsOffset, 0);
    for (const std::uint32_t c : counts) be::Append32(header, c);
    if (start != nullptr) AppendLink(header, start->directory);
    else header.push_back(0);
    return header;
  }

  // The archive link of the first collected document whose URL equals `link`.
  std::optional<std::string> Target(const std::string& link) const {
    for (const auto& doc : docs_) {
      if (doc.url == link) {
        Record bytes;
        AppendLink(bytes, doc.directory);
        return std::string(bytes.begin(), bytes.end() - 1);
      }
    }
    return std::nullopt;
  }

  void RewriteLinks(std::uint32_t type, std::vector<Record>& records) const {
    if (records.empty() || (type != webdoc::kTypeHypertext && type != webdoc::kTypeImageMap)) return;
    const bool imageMap = type == webdoc::kTypeImageMap;
    Record& first = records[0];
    const int links = imageMap ? ImageMap_countAreas(first) : Hypertext_countLinks(first, ContentForm::kRecord);
    for (int n = 0; n < links; ++n) {
      const auto link = imageMap ? ImageMap_getLink(first, n, ContentForm::kRecord)
                                 : Hypertext_getLink(first, n, ContentForm::kRecord);
      if (!link) continue;
      const auto target = Target(*link);
      if (!target) continue;
      auto rewritten = imageMap ? ImageMap_replaceLink(first, *target, n) : Hypertext_replaceLink(first, *target, n);
      // A record that would pass 64 KB keeps the link it had.
      if (rewritten && rewritten->size() <= webdoc::kMaxRecordBytes) first = std::move(*rewritten);
    }
    if (imageMap && records.size() > 1) {
      const auto image = StringAt(records[1], 0);
      if (!image) return;
      if (const auto target = Target(QHTTPClient_SimplifyURL(*image))) {
        Record& second = records[1];
        second.assign(target->begin(), target->end());
        second.push_back(0);
      }
    }
  }

  static void Add(PDB& archive, const Record& bytes) {
    PDBRecord* record = PDB_addRecord(archive, bytes.size());
    // The document count was chosen so that every record fits.
    assert(record != nullptr);
    PDB_setRecordData(*record, bytes.data(), bytes.size());
  }

  std::string name_;
  std::string linkName_;
  std::vector<Included> docs_;
};

}  // namespace

std::string WebArchive_storedName(std::string_view utf8Name) {
  std::string name = Utf8ToWindows1252(utf8Name);
  std::replace(name.begin(), name.end(), '?', '_');
  auto probe = PDB_new(name.c_str(), webdoc::kTypeWebArchive, webdoc::kCreatorViewer, 0);
  return {reinterpret_cast<const char*>(probe->name), ::strnlen(reinterpret_cast<const char*>(probe->name),
                                                                 pdb_format::kNameSize)};
}

std::unique_ptr<PDB> WebArchive_build(const DocCollection& collection, std::string_view utf8Name,
                                      WebArchiveReport* report) {
  ArchiveBuilder builder(collection, WebArchive_storedName(utf8Name));
  if (report != nullptr) {
    report->includedDocuments = builder.IncludedCount();
    report->omittedDocuments = collection.nodes.size() - builder.IncludedCount();
  }
  return builder.Build();
}

}  // namespace quon
