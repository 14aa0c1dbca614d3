#pragma once
// The web archive of "Save to Card": one database (type "WebA") holding every
// collected document behind a directory record, in which links between the
// collected documents point into the archive itself ("weba://<name>?<g>",
// g the directory record of the target).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "converter/channels/DocCollection.h"
#include "converter/pdb/PDB.h"

namespace quon {

struct WebArchiveReport {
  std::size_t includedDocuments = 0;
  // Documents of a page already archived under another fragment of its
  // address, with the same records: their links lead to that one.
  std::size_t mergedDocuments = 0;
  // Documents left out because the archive would pass the record limit.
  std::size_t omittedDocuments = 0;
};

// The name as the archive stores it and its links carry: the UTF-8 name in
// Windows-1252, '?' (which would end the name inside a link) as '_', cut as
// the database name is (31 bytes, or 28 and "...").
std::string WebArchive_storedName(std::string_view utf8Name);

// Builds the archive of the collection. Documents go in in collection order
// while the archive stays within the database record limit; the ones after
// are left out and counted in `report`. A page is archived once: a document
// whose address differs from an archived one's only by its fragment, and
// whose records are the same, is that document; every link to an archived
// page, whatever its fragment, leads to it. The documents' own records move
// into the archive, so the collection is only good for reading its
// documents' headers afterwards.
std::unique_ptr<PDB> WebArchive_build(DocCollection& collection, std::string_view utf8Name,
                                      WebArchiveReport* report = nullptr);

}  // namespace quon
