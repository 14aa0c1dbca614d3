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
  // The document's name, dates, type and header, and its records unless
  // they are shared.
  std::unique_ptr<PDB> pdb;
  bool start = false;
  // Documents with the same nonzero source hold the same records (they were
  // made from one kept answer: AnswerMemo::Answer::id); 0 says nothing.
  std::uint64_t recordsSource = 0;
  // When set, the document's records are those of this database, shared by
  // the documents made from one kept answer (`pdb` then holds none): the
  // fragments of one page are entries, and documents, of their own.
  std::shared_ptr<const PDB> sharedRecords;
};

struct DocCollection {
  std::list<DocNode> nodes;
  // Documents by type: HypH, ImMH, vIMG, NVid.
  std::array<std::uint32_t, 4> counts{};
};

std::unique_ptr<DocCollection> DocCollection_new();
// Appends the database and counts its type; returns its node.
DocNode& DocCollection_add(DocCollection& collection, std::unique_ptr<PDB> pdb, bool start,
                           std::uint64_t recordsSource = 0, std::shared_ptr<const PDB> sharedRecords = nullptr);
// The records of the node's document, its own or shared.
const std::list<PDBRecord>& DocNode_records(const DocNode& node);
// The whole document, its records copied in when they are shared.
PDB DocNode_document(const DocNode& node);
// Unlinks the node (which must belong to the collection), uncounts and
// frees its database.
void DocCollection_remove(DocCollection& collection, DocNode& node);
void DocCollection_free(std::unique_ptr<DocCollection> collection);

// Index into `counts` of a database type; -1 for other types.
int DocCollection_countIndex(std::uint32_t type);

}  // namespace quon
