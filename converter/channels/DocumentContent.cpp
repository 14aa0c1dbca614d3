#include "converter/channels/DocumentContent.h"

#include <algorithm>

#include "converter/channels/QhttpUrl.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/pdb/BigEndian.h"
#include "converter/pdb/PDB.h"
#include "converter/web/HypertextRecordFormat.h"

namespace quon {
namespace {

using Bytes = std::span<const std::uint8_t>;

struct ReceivedParts {
  std::uint16_t versionFlags = 0;
  Bytes linkBlock;
  Bytes second;
};

std::optional<ReceivedParts> Split(Bytes content) {
  if (content.size() < webdoc::kLinkBlockOffset) return std::nullopt;
  const std::uint64_t linkLength = be::Get32(content, webdoc::kLinkBlockLengthOffset);
  const std::uint64_t afterBlock = webdoc::kLinkBlockOffset + linkLength;
  if (afterBlock + webdoc::kSecondLengthSize > content.size()) return std::nullopt;
  const std::uint64_t secondLength = be::Get32(content, static_cast<std::size_t>(afterBlock));
  const std::uint64_t secondOffset = afterBlock + webdoc::kSecondLengthSize;
  if (secondOffset + secondLength > content.size()) return std::nullopt;
  return ReceivedParts{be::Get16(content, 0), content.subspan(webdoc::kLinkBlockOffset, linkLength),
                       content.subspan(secondOffset, secondLength)};
}

std::optional<Bytes> LinkBlock(Bytes content, ContentForm form) {
  if (form == ContentForm::kRecord) {
    if (content.size() < webdoc::kRecordPrefixSize) return std::nullopt;
    return content.subspan(webdoc::kRecordPrefixSize);
  }
  const auto parts = Split(content);
  if (!parts) return std::nullopt;
  return parts->linkBlock;
}

// Where each URL of a link table starts inside its block, when the count,
// the entries and every URL's NUL lie inside the block. An empty block has
// no links.
std::optional<std::vector<std::size_t>> UrlOffsets(Bytes block, std::size_t entrySize) {
  std::vector<std::size_t> offsets;
  if (block.empty()) return offsets;
  if (block.size() < webdoc::kLinkCountSize) return std::nullopt;
  const std::size_t count = be::Get16(block, 0);
  std::size_t pos = webdoc::kLinkCountSize + count * entrySize;
  if (pos > block.size()) return std::nullopt;
  offsets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto url = StringAt(block, pos);
    if (!url) return std::nullopt;
    offsets.push_back(pos);
    pos += url->size() + 1;
  }
  return offsets;
}

std::optional<std::string> LinkOf(Bytes block, std::size_t entrySize, int n) {
  const auto offsets = UrlOffsets(block, entrySize);
  if (!offsets || n < 0 || static_cast<std::size_t>(n) >= offsets->size()) return std::nullopt;
  return QHTTPClient_SimplifyURL(*StringAt(block, (*offsets)[static_cast<std::size_t>(n)]));
}

std::vector<std::string> AllLinks(Bytes block, std::size_t entrySize) {
  std::vector<std::string> links;
  const auto offsets = UrlOffsets(block, entrySize);
  if (!offsets) return links;
  links.reserve(offsets->size());
  for (const std::size_t offset : *offsets) links.push_back(QHTTPClient_SimplifyURL(*StringAt(block, offset)));
  return links;
}

std::vector<std::uint8_t> RewriteLinks(Bytes record0, std::size_t entrySize, const LinkTarget& target,
                                       std::size_t maxBytes) {
  std::vector<std::uint8_t> out(record0.begin(), record0.end());
  if (record0.size() < webdoc::kRecordPrefixSize) return out;
  const Bytes block = record0.subspan(webdoc::kRecordPrefixSize);
  const auto offsets = UrlOffsets(block, entrySize);
  if (!offsets || offsets->empty()) return out;
  out.clear();
  std::size_t size = record0.size();
  std::size_t copied = 0;  // bytes of record0 already in `out`
  for (const std::size_t offset : *offsets) {
    const std::string_view url = *StringAt(block, offset);
    const auto replacement = target(QHTTPClient_SimplifyURL(url));
    if (!replacement || size - url.size() + replacement->size() > maxBytes) continue;
    size = size - url.size() + replacement->size();
    const std::size_t start = webdoc::kRecordPrefixSize + offset;
    out.insert(out.end(), record0.begin() + static_cast<std::ptrdiff_t>(copied),
               record0.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), replacement->begin(), replacement->end());
    copied = start + url.size();
  }
  out.insert(out.end(), record0.begin() + static_cast<std::ptrdiff_t>(copied), record0.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> ReplaceLink(Bytes record0, std::size_t entrySize, std::string_view url,
                                                     int n) {
  if (record0.size() < webdoc::kRecordPrefixSize) return std::nullopt;
  const Bytes block = record0.subspan(webdoc::kRecordPrefixSize);
  const auto offsets = UrlOffsets(block, entrySize);
  if (!offsets || n < 0 || static_cast<std::size_t>(n) >= offsets->size()) return std::nullopt;
  const std::size_t start = webdoc::kRecordPrefixSize + (*offsets)[static_cast<std::size_t>(n)];
  const std::size_t oldEnd = start + StringAt(record0, start)->size();
  std::vector<std::uint8_t> out(record0.begin(), record0.begin() + static_cast<std::ptrdiff_t>(start));
  out.insert(out.end(), url.begin(), url.end());
  out.insert(out.end(), record0.begin() + static_cast<std::ptrdiff_t>(oldEnd), record0.end());
  return out;
}

bool ToRecords(PDB& pdb, Bytes received, bool imageMap) {
  if (!ValidReceivedContent(received, imageMap)) return false;
  const auto parts = *Split(received);
  std::uint8_t kind = webdoc::kRecordImageMap;
  if (!imageMap) kind = parts.versionFlags != 0 ? webdoc::kRecordVersionedHypertext : webdoc::kRecordPlainHypertext;
  if (PDB_countRecords(pdb) + 2 > pdb_format::kMaxRecords) return false;
  PDBRecord* first = PDB_addRecord(pdb, webdoc::kRecordPrefixSize + parts.linkBlock.size());
  if (first == nullptr) return false;
  first->data[0] = 0;
  first->data[1] = kind;
  std::copy(parts.linkBlock.begin(), parts.linkBlock.end(), first->data.begin() + webdoc::kRecordPrefixSize);
  PDBRecord* second = PDB_addRecord(pdb, parts.second.size());
  if (second == nullptr) {
    PDB_removeRecord(pdb, first);
    return false;
  }
  std::copy(parts.second.begin(), parts.second.end(), second->data.begin());
  return true;
}

}  // namespace

std::optional<std::string_view> StringAt(Bytes bytes, std::size_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  const auto nul = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end(), 0);
  if (nul == bytes.end()) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset,
                          static_cast<std::size_t>(nul - bytes.begin()) - offset);
}

bool ValidReceivedContent(Bytes content, bool imageMap) {
  const auto parts = Split(content);
  if (!parts) return false;
  const std::size_t entrySize = imageMap ? hypertext::kAreaEntrySize : hypertext::kLinkEntrySize;
  if (!UrlOffsets(parts->linkBlock, entrySize)) return false;
  return !imageMap || StringAt(parts->second, 0).has_value();
}

int Hypertext_countLinks(Bytes content, ContentForm form) {
  const auto block = LinkBlock(content, form);
  if (!block) return 0;
  const auto offsets = UrlOffsets(*block, hypertext::kLinkEntrySize);
  return offsets ? static_cast<int>(offsets->size()) : 0;
}

std::optional<std::string> Hypertext_getLink(Bytes content, int n, ContentForm form) {
  const auto block = LinkBlock(content, form);
  if (!block) return std::nullopt;
  return LinkOf(*block, hypertext::kLinkEntrySize, n);
}

std::vector<std::string> Hypertext_getLinks(Bytes content, ContentForm form) {
  const auto block = LinkBlock(content, form);
  if (!block) return {};
  return AllLinks(*block, hypertext::kLinkEntrySize);
}

std::vector<std::string> ImageMap_getLinks(Bytes received) {
  if (!ValidReceivedContent(received, true)) return {};
  const auto parts = *Split(received);
  std::vector<std::string> links{std::string(*StringAt(parts.second, 0))};
  auto areas = AllLinks(parts.linkBlock, hypertext::kAreaEntrySize);
  links.insert(links.end(), std::make_move_iterator(areas.begin()), std::make_move_iterator(areas.end()));
  return links;
}

int ImageMap_countAreas(Bytes record0) {
  const auto block = LinkBlock(record0, ContentForm::kRecord);
  if (!block) return 0;
  const auto offsets = UrlOffsets(*block, hypertext::kAreaEntrySize);
  return offsets ? static_cast<int>(offsets->size()) : 0;
}

int ImageMap_countLinks(Bytes received) {
  if (!ValidReceivedContent(received, true)) return 0;
  const auto offsets = UrlOffsets(Split(received)->linkBlock, hypertext::kAreaEntrySize);
  return static_cast<int>(offsets->size()) + 1;
}

std::optional<std::string> ImageMap_getImageUrl(Bytes received) {
  if (!ValidReceivedContent(received, true)) return std::nullopt;
  return std::string(*StringAt(Split(received)->second, 0));
}

std::optional<std::string> ImageMap_getLink(Bytes content, int n, ContentForm form) {
  if (form == ContentForm::kReceived) {
    if (n == 0) return ImageMap_getImageUrl(content);
    if (!ValidReceivedContent(content, true)) return std::nullopt;
    return LinkOf(Split(content)->linkBlock, hypertext::kAreaEntrySize, n - 1);
  }
  const auto block = LinkBlock(content, form);
  if (!block) return std::nullopt;
  return LinkOf(*block, hypertext::kAreaEntrySize, n);
}

std::optional<std::vector<std::uint8_t>> Hypertext_replaceLink(Bytes record0, std::string_view url, int n) {
  return ReplaceLink(record0, hypertext::kLinkEntrySize, url, n);
}

std::optional<std::vector<std::uint8_t>> ImageMap_replaceLink(Bytes record0, std::string_view url, int n) {
  return ReplaceLink(record0, hypertext::kAreaEntrySize, url, n);
}

std::vector<std::uint8_t> Hypertext_rewriteLinks(Bytes record0, const LinkTarget& target, std::size_t maxBytes) {
  return RewriteLinks(record0, hypertext::kLinkEntrySize, target, maxBytes);
}

std::vector<std::uint8_t> ImageMap_rewriteLinks(Bytes record0, const LinkTarget& target, std::size_t maxBytes) {
  return RewriteLinks(record0, hypertext::kAreaEntrySize, target, maxBytes);
}

bool Hypertext_toRecords(PDB& pdb, Bytes received) { return ToRecords(pdb, received, false); }

bool ImageMap_toRecords(PDB& pdb, Bytes received) { return ToRecords(pdb, received, true); }

}  // namespace quon
