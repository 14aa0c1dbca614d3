// PDB_parse on arbitrary bytes: it must refuse or accept without reading out
// of bounds, and what it accepts must serialise and parse back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "converter/pdb/PDB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pdb = quon::PDB_parse(std::span<const std::uint8_t>(data, size), 0);
  if (!pdb) return 0;
  auto image = quon::PDB_serialize(*pdb);
  if (!image) std::abort();
  auto again = quon::PDB_parse(*image, 0);
  if (!again || again->records.size() != pdb->records.size()) std::abort();
  auto a = pdb->records.begin();
  for (auto b = again->records.begin(); b != again->records.end(); ++a, ++b) {
    if (a->data != b->data || a->entry.attribute != b->entry.attribute ||
        a->entry.uniqueId != b->entry.uniqueId) {
      std::abort();
    }
  }
  return 0;
}
