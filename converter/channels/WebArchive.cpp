#include "converter/channels/WebArchive.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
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
  std::uint32_t directory;  // its record number g
};

// The address of the page a document shows: the address without its
// fragment, which only says where on the page to look.
std::string_view PageAddress(std::string_view url) { return url.substr(0, url.find('#')); }

bool SameRecords(const DocNode& a, const DocNode& b) {
  const auto& x = DocNode_records(a);
  const auto& y = DocNode_records(b);
  return a.pdb->type == b.pdb->type && x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](const PDBRecord& r, const PDBRecord& s) { return r.data == s.data; });
}

class ArchiveBuilder {
 public:
  // The documents' records move into the archive instead of being copied
  // (only first records that get their links rewritten stay): a collection
  // of thousands of pages is archived without holding it twice.
  ArchiveBuilder(const DocCollection& collection, std::string name) : name_(std::move(name)) {
    std::size_t total = 1;
    bool full = false;
    for (const DocNode& node : collection.nodes) {
      std::optional<std::string> url;
      if (node.pdb->appInfo) url = DocumentHeader_getUrl(*node.pdb->appInfo);
      // Every link text of a page is an entry, and so a document, of its
      // own: a page under another fragment with the same records is the
      // document already archived.
      if (url) {
        if (const Included* same = ArchivedPage(*url, node)) {
          directories_.emplace(*url, same->directory);
          if (node.start && start_ == nullptr) start_ = same;
          ++merged_;
          continue;
        }
      }
      // Documents go in in collection order: after one that does not fit,
      // none does.
      const std::size_t records = DocNode_records(node).size();
      full = full || total + 1 + records > pdb_format::kMaxRecords;
      if (full) continue;
      docs_.push_back(std::make_unique<Included>(Included{&node, static_cast<std::uint32_t>(total)}));
      const Included* doc = docs_.back().get();
      if (node.start && start_ == nullptr) start_ = doc;
      if (url) {
        // A link leads to the first document with its address, else to the
        // first of its page.
        directories_.emplace(*url, doc->directory);
        pages_[std::string(PageAddress(*url))].push_back(doc);
      }
      total += 1 + records;
    }
  }

  std::size_t IncludedCount() const { return docs_.size(); }
  std::size_t MergedCount() const { return merged_; }

  std::unique_ptr<PDB> Build() {
    auto archive = PDB_new(name_.c_str(), webdoc::kTypeWebArchive, webdoc::kCreatorViewer, 0);
    linkName_.assign(reinterpret_cast<const char*>(archive->name), ::strnlen(reinterpret_cast<const char*>(archive->name),
                                                                             pdb_format::kNameSize));
    Add(*archive, HeaderRecord());
    for (const auto& doc : docs_) {
      Record directory;
      be::Append16(directory, KindCode(doc->node->pdb->type));
      be::Append16(directory, static_cast<std::uint16_t>(DocNode_records(*doc->node).size()));
      AppendLink(directory, doc->directory);
      Add(*archive, directory);
      // Shared records stay with the other documents that hold them.
      if (doc->node->sharedRecords) AddRecords(*archive, doc->node->pdb->type, doc->node->sharedRecords->records);
      else AddRecords(*archive, doc->node->pdb->type, doc->node->pdb->records);
    }
    return archive;
  }

 private:
  void AppendLink(Record& out, std::uint32_t g) const {
    const std::string link = std::string(webdoc::kArchiveLinkScheme) + linkName_ + "?" + std::to_string(g);
    out.insert(out.end(), link.begin(), link.end());
    out.push_back(0);
  }

  // The archived document of the page `url` shows with the same records.
  const Included* ArchivedPage(const std::string& url, const DocNode& node) const {
    const auto page = pages_.find(PageAddress(url));
    if (page == pages_.end()) return nullptr;
    for (const Included* doc : page->second) {
      // Made from one answer: the same without comparing every byte.
      const bool sameSource = node.recordsSource != 0 && doc->node->recordsSource == node.recordsSource;
      if (sameSource || SameRecords(*doc->node, node)) return doc;
    }
    return nullptr;
  }

  Record HeaderRecord() const {
    std::array<std::uint32_t, 4> counts{};
    for (const auto& doc : docs_) {
      if (const int i = DocCollection_countIndex(doc->node->pdb->type); i >= 0) ++counts[static_cast<std::size_t>(i)];
    }
    Record header(webdoc::kArchiveCountsOffset, 0);
    for (const std::uint32_t c : counts) be::Append32(header, c);
    if (start_ != nullptr) AppendLink(header, start_->directory);
    else header.push_back(0);
    return header;
  }

  // The archive link of the document `link` leads to: the first with its
  // address, else the first of its page (whatever the fragment).
  std::optional<std::string> Target(const std::string& link) const {
    std::uint32_t directory = 0;
    if (const auto it = directories_.find(link); it != directories_.end()) {
      directory = it->second;
    } else if (const auto page = pages_.find(PageAddress(link)); page != pages_.end()) {
      directory = page->second.front()->directory;
    } else {
      return std::nullopt;
    }
    Record bytes;
    AppendLink(bytes, directory);
    return std::string(bytes.begin(), bytes.end() - 1);
  }

  // A document's records, its links into the archive where they lead to a
  // collected document.
  template <class Records>
  void AddRecords(PDB& archive, std::uint32_t type, Records& records) {
    const bool imageMap = type == webdoc::kTypeImageMap;
    if (records.empty() || (type != webdoc::kTypeHypertext && !imageMap)) {
      for (auto& r : records) Copy(archive, r);
      return;
    }
    auto record = records.begin();
    Add(archive, RewrittenLinks(record->data, imageMap));
    for (++record; record != records.end(); ++record) {
      const bool imageUrl = imageMap && record == std::next(records.begin());
      if (imageUrl) Add(archive, RewrittenImageUrl(record->data));
      else Copy(archive, *record);
    }
  }

  // Record 0 with its links rewritten; each distinct record once.
  const Record& RewrittenLinks(const Record& record0, bool imageMap) {
    auto& done = rewritten_[imageMap ? 1 : 0];
    const std::string_view bytes(reinterpret_cast<const char*>(record0.data()), record0.size());
    if (const auto it = done.find(bytes); it != done.end()) return it->second;
    const auto target = [this](std::string_view link) { return StoredTarget(link); };
    // A record that would pass 64 KB keeps the link it had.
    return done.emplace(bytes, imageMap ? ImageMap_rewriteStoredLinks(record0, target, webdoc::kMaxRecordBytes)
                                        : Hypertext_rewriteStoredLinks(record0, target, webdoc::kMaxRecordBytes))
        .first->second;
  }

  // Target of a link as a record stores it. The pages of a site link to the
  // same few addresses over and over: each is simplified and looked up once.
  const std::optional<std::string>& StoredTarget(std::string_view link) {
    if (const auto it = storedTargets_.find(link); it != storedTargets_.end()) return it->second;
    return storedTargets_.emplace(std::string(link), Target(QHTTPClient_SimplifyURL(link))).first->second;
  }

  // Record 1 of an image map: the image URL, rewritten when it leads to a
  // collected document.
  Record RewrittenImageUrl(const Record& record1) const {
    const auto image = StringAt(record1, 0);
    if (!image) return record1;
    const auto target = Target(QHTTPClient_SimplifyURL(*image));
    if (!target) return record1;
    Record second(target->begin(), target->end());
    second.push_back(0);
    return second;
  }

  // A document's own record moves in; shared records (const) are copied.
  static void Copy(PDB& archive, PDBRecord& record) {
    // The document count was chosen so that every record fits.
    PDBRecord* taken = PDB_addRecord(archive, 0);
    assert(taken != nullptr);
    taken->data = std::move(record.data);
  }

  static void Copy(PDB& archive, const PDBRecord& record) {
    [[maybe_unused]] const PDBRecord* copy = PDB_appendRecordCopy(archive, record);
    assert(copy != nullptr);
  }

  static void Add(PDB& archive, const Record& bytes) {
    PDBRecord* record = PDB_addRecord(archive, bytes.size());
    // The document count was chosen so that every record fits.
    assert(record != nullptr);
    PDB_setRecordData(*record, bytes.data(), bytes.size());
  }

  std::string name_;
  std::string linkName_;
  std::vector<std::unique_ptr<Included>> docs_;
  const Included* start_ = nullptr;  // the first start document's
  std::size_t merged_ = 0;
  std::unordered_map<std::string, std::uint32_t> directories_;  // URL -> record number g
  // Archived documents by the address of their page, in collection order.
  std::map<std::string, std::vector<const Included*>, std::less<>> pages_;
  // Rewritten records 0 of hypertexts [0] and image maps [1], by their bytes
  // (views of the collection's records, which outlive the build).
  std::unordered_map<std::string_view, Record> rewritten_[2];
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::optional<std::string>, Hash, std::equal_to<>> storedTargets_;
};

}  // namespace

std::string WebArchive_storedName(std::string_view utf8Name) {
  std::string name = Utf8ToWindows1252(utf8Name);
  std::replace(name.begin(), name.end(), '?', '_');
  auto probe = PDB_new(name.c_str(), webdoc::kTypeWebArchive, webdoc::kCreatorViewer, 0);
  return {reinterpret_cast<const char*>(probe->name), ::strnlen(reinterpret_cast<const char*>(probe->name),
                                                                 pdb_format::kNameSize)};
}

std::unique_ptr<PDB> WebArchive_build(DocCollection& collection, std::string_view utf8Name, WebArchiveReport* report) {
  ArchiveBuilder builder(collection, WebArchive_storedName(utf8Name));
  if (report != nullptr) {
    report->includedDocuments = builder.IncludedCount();
    report->mergedDocuments = builder.MergedCount();
    report->omittedDocuments = collection.nodes.size() - builder.IncludedCount() - builder.MergedCount();
  }
  return builder.Build();
}

}  // namespace quon
