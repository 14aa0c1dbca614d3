#pragma once
// Readers and rewriters of the links inside received hypertext and image-map
// content (the server's answer) and inside a document's record 0, and the
// cutting of received content into records. Content from the network is
// untrusted: every length, table and string is checked, and a check that
// fails reads as "no links" or "no document". Content is never modified:
// readers return simplified copies, rewriters return new records.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

struct PDB;

// Where the link block starts: received content (after version and L) or
// record 0 (after [0, k]).
enum class ContentForm { kReceived, kRecord };

// Received content of kind hypertext or image map whose lengths, link table
// and strings all hold (an image map's image URL ends in a NUL inside M).
bool ValidReceivedContent(std::span<const std::uint8_t> content, bool imageMap);

// Hypertext links 0..n-1. Zero links, and nullopt, when the content does not
// hold together.
int Hypertext_countLinks(std::span<const std::uint8_t> content, ContentForm form);
std::optional<std::string> Hypertext_getLink(std::span<const std::uint8_t> content, int n, ContentForm form);

// Image-map links of received content: 0 the image URL (as sent), 1..a the
// areas. In record form the areas are 0..a-1 (the image URL lives in record 1).
int ImageMap_countLinks(std::span<const std::uint8_t> received);
std::optional<std::string> ImageMap_getLink(std::span<const std::uint8_t> content, int n, ContentForm form);
std::optional<std::string> ImageMap_getImageUrl(std::span<const std::uint8_t> received);
// The number of areas of record 0.
int ImageMap_countAreas(std::span<const std::uint8_t> record0);

// Every link of received content, in one pass: what Hypertext_getLink and
// ImageMap_getLink give for each link from 0 to the count. Empty when the
// content does not hold together.
std::vector<std::string> Hypertext_getLinks(std::span<const std::uint8_t> content, ContentForm form);
std::vector<std::string> ImageMap_getLinks(std::span<const std::uint8_t> received);

// A new record 0 with link (hypertext) or area (image map) n replaced by
// `url`: the bytes before it, the new URL, everything from its NUL on. In a
// hypertext the pad byte after the link section is added or dropped with
// the new length, so that the anchor and control sections stay on even
// offsets (a hypertext whose sections cannot be found keeps its bytes after
// the URLs as they were).
std::optional<std::vector<std::uint8_t>> Hypertext_replaceLink(std::span<const std::uint8_t> record0,
                                                               std::string_view url, int n);
std::optional<std::vector<std::uint8_t>> ImageMap_replaceLink(std::span<const std::uint8_t> record0,
                                                              std::string_view url, int n);

// Record 0 with every link (hypertext) or area (image map) for which
// `target` gives a replacement replaced by it, in link order, in one pass.
// `target` is given each link as the record stores it (not simplified): the
// archive looks the same links up again and again and simplifies each once.
// A replacement that would take the record past `maxBytes` is left out
// (later ones are still made), exactly as replacing them one by one (with
// the pad byte as above). Unchanged when the link table does not hold
// together.
using StoredLinkTarget = std::function<std::optional<std::string>(std::string_view storedLink)>;
std::vector<std::uint8_t> Hypertext_rewriteStoredLinks(std::span<const std::uint8_t> record0,
                                                       const StoredLinkTarget& target, std::size_t maxBytes);
std::vector<std::uint8_t> ImageMap_rewriteStoredLinks(std::span<const std::uint8_t> record0,
                                                      const StoredLinkTarget& target, std::size_t maxBytes);

// Adds record 0 ([0, k] + link block) and record 1 (the second part) to the
// database. False, adding nothing, when the content does not hold together.
bool Hypertext_toRecords(PDB& pdb, std::span<const std::uint8_t> received);
bool ImageMap_toRecords(PDB& pdb, std::span<const std::uint8_t> received);

// The text of a NUL-terminated string inside `bytes` from `offset`, or
// nullopt when no NUL follows.
std::optional<std::string_view> StringAt(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace quon
