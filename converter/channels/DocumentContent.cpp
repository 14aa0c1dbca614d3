#include "converter/channels/DocumentContent.h"

#include <algorithm>
#include <functional>
#include <limits>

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

// Where a hypertext's link section ends inside its link block: after the
// URLs, base and title (`rawEnd`), before the pad byte (`padded`) that keeps
// the anchor and control sections on even offsets. Found when the anchor
// and control sections fill the rest of the block exactly (or the block
// ends there).
struct LinkSectionEnd {
  std::size_t rawEnd = 0;
  bool padded = false;
};

// Whether the anchor and control sections fill `block` from `pos` to its end
// exactly. A section that would begin where the block ends is absent.
bool SectionsFillRest(Bytes block, std::size_t pos) {
  const auto count = [&](std::size_t entrySize) -> std::optional<std::size_t> {
    if (block.size() - pos < 2) return std::nullopt;
    const std::size_t n = be::Get16(block, pos);
    pos += 2;
    if (n * entrySize > block.size() - pos) return std::nullopt;
    pos += n * entrySize;
    return n;
  };
  if (pos == block.size()) return true;
  const auto anchors = count(hypertext::kAnchorEntrySize);
  if (!anchors) return false;
  const std::size_t namesStart = pos;
  for (std::size_t i = 0; i < *anchors; ++i) {
    const auto name = StringAt(block, pos);
    if (!name) return false;
    pos += name->size() + 1;
  }
  if ((pos - namesStart) % 2 != 0) {
    if (pos == block.size() || block[pos] != 0) return false;
    ++pos;
  }
  if (pos == block.size()) return true;
  const auto controls = count(hypertext::kControlEntrySize);
  if (!controls) return false;
  for (std::size_t i = 0; i < *controls; ++i) {
    if (block.size() - pos < 2) return false;
    const std::size_t entry = be::Get16(block, pos);
    if (entry < 2 || entry > block.size() - pos) return false;
    pos += entry;
  }
  return pos == block.size();
}

std::optional<LinkSectionEnd> FindLinkSectionEnd(Bytes block, const std::vector<std::size_t>& urlOffsets) {
  std::size_t pos = webdoc::kLinkCountSize;
  if (!urlOffsets.empty()) pos = urlOffsets.back() + StringAt(block, urlOffsets.back())->size() + 1;
  // Base and title, one string each as the server writes them.
  for (int field = 0; field < 2; ++field) {
    const auto text = StringAt(block, pos);
    if (!text) return std::nullopt;
    pos += text->size() + 1;
  }
  // With a pad where the layout puts one, else without; then the other way,
  // as a record rewritten without the pad's care may have it.
  const bool padFirst = pos % 2 != 0;
  for (const bool padded : {padFirst, !padFirst}) {
    if (padded && (pos == block.size() || block[pos] != 0)) continue;
    if (SectionsFillRest(block, pos + (padded ? 1 : 0))) return LinkSectionEnd{pos, padded};
  }
  return std::nullopt;
}

// A new record 0 with some URLs of its link table replaced, in link order:
// `replacement` gives the new text for link i (its stored text `url`), or
// nothing to keep it. A replacement that would take the record past
// `maxBytes` is left out. When a hypertext's URLs change, the pad byte
// after its link section follows the new length, so that the sections after
// it stay on even offsets as in a freshly written record; a hypertext whose
// sections cannot be found has the URLs replaced and the rest left as it
// was. Null when the link table does not hold together.
using Replacement = std::function<std::optional<std::string>(std::size_t i, std::string_view url)>;

std::optional<std::vector<std::uint8_t>> Rebuild(Bytes record0, std::size_t entrySize, const Replacement& replacement,
                                                 std::size_t maxBytes) {
  if (record0.size() < webdoc::kRecordPrefixSize) return std::nullopt;
  const Bytes block = record0.subspan(webdoc::kRecordPrefixSize);
  const auto offsets = UrlOffsets(block, entrySize);
  if (!offsets) return std::nullopt;
  std::optional<LinkSectionEnd> section;
  if (entrySize == hypertext::kLinkEntrySize && !offsets->empty()) section = FindLinkSectionEnd(block, *offsets);
  // The record's size once the URLs have grown by `delta` bytes.
  const auto sizeAfter = [&](std::int64_t delta) {
    std::int64_t size = static_cast<std::int64_t>(record0.size()) + delta;
    if (section) size += ((static_cast<std::int64_t>(section->rawEnd) + delta) % 2 != 0) - section->padded;
    return size;
  };
  std::vector<std::uint8_t> out;
  out.reserve(record0.size());
  std::int64_t delta = 0;
  bool replaced = false;
  std::size_t copied = 0;  // bytes of record0 already in `out`
  for (std::size_t i = 0; i < offsets->size(); ++i) {
    const std::string_view url = *StringAt(block, (*offsets)[i]);
    const auto text = replacement(i, url);
    if (!text) continue;
    const std::int64_t grown = delta + static_cast<std::int64_t>(text->size()) - static_cast<std::int64_t>(url.size());
    if (static_cast<std::uint64_t>(sizeAfter(grown)) > maxBytes) continue;
    delta = grown;
    replaced = true;
    const std::size_t start = webdoc::kRecordPrefixSize + (*offsets)[i];
    out.insert(out.end(), record0.begin() + static_cast<std::ptrdiff_t>(copied),
               record0.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), text->begin(), text->end());
    copied = start + url.size();
  }
  out.insert(out.end(), record0.begin() + static_cast<std::ptrdiff_t>(copied), record0.end());
  if (section && replaced) {
    const bool padded = (static_cast<std::int64_t>(section->rawEnd) + delta) % 2 != 0;
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(webdoc::kRecordPrefixSize + section->rawEnd + delta);
    if (padded && !section->padded) out.insert(at, 0);
    if (!padded && section->padded) out.erase(at);
  }
  return out;
}

std::vector<std::uint8_t> RewriteLinks(Bytes record0, std::size_t entrySize, const StoredLinkTarget& target,
                                       std::size_t maxBytes) {
  auto out = Rebuild(
      record0, entrySize, [&](std::size_t, std::string_view url) { return target(url); }, maxBytes);
  if (!out) return {record0.begin(), record0.end()};
  return std::move(*out);
}

std::optional<std::vector<std::uint8_t>> ReplaceLink(Bytes record0, std::size_t entrySize, std::string_view url,
                                                     int n) {
  bool found = false;
  auto out = Rebuild(
      record0, entrySize,
      [&](std::size_t i, std::string_view) -> std::optional<std::string> {
        if (n < 0 || i != static_cast<std::size_t>(n)) return std::nullopt;
        found = true;
        return std::string(url);
      },
      std::numeric_limits<std::size_t>::max());
  if (!found) return std::nullopt;
  return out;
}

bool ToRecords(PDB& pdb, Bytes received, bool imageMap) {
  if (!ValidReceivedContent(received, imageMap)) return false;
  const auto parts = *Split(received);
  std::uint8_t kind = webdoc::kRecordImageMap;
  if (!imageMap) kind = parts.versionFlags != 0 ? webdoc::kRecordVersionedHypertext : webdoc::kRecordPlainHypertext;
  if (PDB_countRecords(pdb) + 2 > pdb_format::kMaxRecords) return false;
  // Built from the bytes at once: a document is written for every entry,
  // so zero-filling first would touch every byte twice.
  std::vector<std::uint8_t> head;
  head.reserve(webdoc::kRecordPrefixSize + parts.linkBlock.size());
  head.push_back(0);
  head.push_back(kind);
  head.insert(head.end(), parts.linkBlock.begin(), parts.linkBlock.end());
  PDBRecord* first = PDB_appendRecord(pdb, std::move(head));
  if (first == nullptr) return false;
  if (PDB_appendRecord(pdb, {parts.second.begin(), parts.second.end()}) == nullptr) {
    PDB_removeRecord(pdb, first);
    return false;
  }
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

std::vector<std::uint8_t> Hypertext_rewriteStoredLinks(Bytes record0, const StoredLinkTarget& target,
                                                       std::size_t maxBytes) {
  return RewriteLinks(record0, hypertext::kLinkEntrySize, target, maxBytes);
}

std::vector<std::uint8_t> ImageMap_rewriteStoredLinks(Bytes record0, const StoredLinkTarget& target,
                                                      std::size_t maxBytes) {
  return RewriteLinks(record0, hypertext::kAreaEntrySize, target, maxBytes);
}

bool Hypertext_toRecords(PDB& pdb, Bytes received) { return ToRecords(pdb, received, false); }

bool ImageMap_toRecords(PDB& pdb, Bytes received) { return ToRecords(pdb, received, true); }

}  // namespace quon
