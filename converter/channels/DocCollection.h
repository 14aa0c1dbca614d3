#pragma once
// The documents that "Save to Card" gathers for the web archive, in the
// order the queue finished them, each with its start flag (1 for the user's
// own entries). The collection owns the databases.

#include <array>
#include <cstdint>
#include <list>
#include <memory>

#include "converter/pdb/PDB.h"

namespace quon {

struct DocNode {
  std::unique_ptr<PDB> pdb;
  bool start = false;
  // Documents with the same nonzero source hold the same records (they were
  // made from one kept answer: AnswerMemo::Answer::id); 0 says nothing.
  std::uint64_t recordsSource = 0;
};

struct DocCollection {
  std::list<DocNode> nodes;
  // Documents by type: HypH, ImMH, vIMG, NVid.
  std::array<std::uint32_t, 4> counts{};
};

std::unique_ptr<DocCollection> DocCollection_new();
// Appends the database and counts its type; returns its node.
DocNode& DocCollection_add(DocCollection& collection, std::unique_ptr<PDB> pdb, bool start,
                           std::uint64_t recordsSource = 0);
// Unlinks the node (which must belong to the collection), uncounts and
// frees its database.
void DocCollection_remove(DocCollection& collection, DocNode& node);
void DocCollection_free(std::unique_ptr<DocCollection> collection);

// Index into `counts` of a database type; -1 for other types.
int DocCollection_countIndex(std::uint32_t type);

}  // namespace quon
