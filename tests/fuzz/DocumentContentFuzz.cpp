// The readers of received hypertext and image-map content on random bytes:
// links, records and rewritten records stay inside what they were given, and
// the one-pass readers and rewriter give what the link-by-link ones give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "../converter/channels/SimplifiedLinkRewrite.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/pdb/PDB.h"

// Each input is read twice, as hypertext and as an image map, in its received form and then in the
// record form it converts to.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quon;
  const std::span<const std::uint8_t> content(data, size);
  for (const bool imageMap : {false, true}) {
    const bool valid = ValidReceivedContent(content, imageMap);
    const int links = imageMap ? ImageMap_countLinks(content) : Hypertext_countLinks(content, ContentForm::kReceived);
    // Invalid image-map content must count no links; invalid hypertext may still count some.
    if (!valid && imageMap && links != 0) std::abort();
    const auto all = imageMap ? ImageMap_getLinks(content) : Hypertext_getLinks(content, ContentForm::kReceived);
    if (all.size() != static_cast<std::size_t>(links)) std::abort();
    // The cap of 300 bounds the cost of per-index reads on inputs that claim many links.
    for (int n = 0; n < links && n < 300; ++n) {
      const auto link = imageMap ? ImageMap_getLink(content, n, ContentForm::kReceived)
                                 : Hypertext_getLink(content, n, ContentForm::kReceived);
      // The indexed reader must return what the all-links reader holds at the same index.
      if (!link || *link != all[static_cast<std::size_t>(n)]) std::abort();
    }
    auto pdb = PDB_new("f", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
    const bool made = imageMap ? ImageMap_toRecords(*pdb, content) : Hypertext_toRecords(*pdb, content);
    // Conversion into a fresh database must succeed exactly when the received content was judged
    // valid.
    if (made != valid) std::abort();
    if (!made) continue;
    // Record 0 holds the converted links, counted as areas for an image map.
    const auto& record0 = pdb->records.front().data;
    const int stored = imageMap ? ImageMap_countAreas(record0) : Hypertext_countLinks(record0, ContentForm::kRecord);
    for (int n = 0; n < stored && n < 300; ++n) {
      const auto rewritten = imageMap ? ImageMap_replaceLink(record0, "weba://x?1", n)
                                      : Hypertext_replaceLink(record0, "weba://x?1", n);
      if (!rewritten) std::abort();
      const int after = imageMap ? ImageMap_countAreas(*rewritten)
                                 : Hypertext_countLinks(*rewritten, ContentForm::kRecord);
      // Replacing any one link with a fixed address must leave the number of links unchanged.
      if (after != stored) std::abort();
    }
    // Every other link rewritten, under a limit the input picks: one pass
    // against one replacement at a time.
    const std::size_t limit = record0.size() + (size > 0 ? data[0] : 0);
    const testing::LinkTarget target = [](const std::string& link) -> std::optional<std::string> {
      if (link.size() % 2 != 0) return std::nullopt;
      return "weba://x?" + std::to_string(link.size());
    };
    // A replacement is kept only if the whole record stays within limit. The limit is the record
    // size plus 0 to 255 bytes from the first input byte. An oversized step is skipped, and later
    // indices are still tried.
    auto stepwise = record0;
    for (int n = 0; n < stored; ++n) {
      const auto link = imageMap ? ImageMap_getLink(stepwise, n, ContentForm::kRecord)
                                 : Hypertext_getLink(stepwise, n, ContentForm::kRecord);
      const auto replacement = link ? target(*link) : std::nullopt;
      if (!replacement) continue;
      auto next = imageMap ? ImageMap_replaceLink(stepwise, *replacement, n)
                           : Hypertext_replaceLink(stepwise, *replacement, n);
      if (next && next->size() <= limit) stepwise = std::move(*next);
    }
    const auto onePass = imageMap ? testing::ImageMap_rewriteLinks(record0, target, limit)
                                  : testing::Hypertext_rewriteLinks(record0, target, limit);
    // The one-pass rewriter must give exactly the same bytes as the step-by-step result.
    if (onePass != stepwise) std::abort();
  }
  return 0;
}
