/*
 * Keeps the gathered documents in a std::list of nodes with a per-type tally, so the reference
 * DocCollection_add returns stays valid while other nodes are added or removed. Add and remove
 * adjust the tally through DocCollection_countIndex, keeping each count equal to the nodes of that
 * type. Records are read through DocNode_records or copied out by DocNode_document, from whichever
 * database holds them.
 */
#include "converter/channels/DocCollection.h"

#include <cassert>

#include "converter/channels/WebDocumentFormat.h"

namespace quon {

int DocCollection_countIndex(std::uint32_t type) {
  switch (type) {
    case webdoc::kTypeHypertext: return 0;
    case webdoc::kTypeImageMap: return 1;
    case webdoc::kTypeImage: return 2;
    case webdoc::kTypeVideo: return 3;
    default: return -1;
  }
}

std::unique_ptr<DocCollection> DocCollection_new() { return std::make_unique<DocCollection>(); }

DocNode& DocCollection_add(DocCollection& collection, std::unique_ptr<PDB> pdb, bool start,
                           std::uint64_t recordsSource, std::shared_ptr<const PDB> sharedRecords) {
  assert(pdb != nullptr);
  // Types outside the four counted ones are stored but not tallied.
  if (const int i = DocCollection_countIndex(pdb->type); i >= 0) ++collection.counts[static_cast<std::size_t>(i)];
  return collection.nodes.emplace_back(DocNode{std::move(pdb), start, recordsSource, std::move(sharedRecords)});
}

const std::list<PDBRecord>& DocNode_records(const DocNode& node) {
  // When the shared pointer is set its records are used, and pdb's own list is ignored.
  return node.sharedRecords ? node.sharedRecords->records : node.pdb->records;
}

PDB DocNode_document(const DocNode& node) {
  // Copies the header fields and own records, then replaces the records with a copy of the shared
  // list.
  PDB document = *node.pdb;
  if (node.sharedRecords) document.records = node.sharedRecords->records;
  return document;
}

void DocCollection_remove(DocCollection& collection, DocNode& node) {
  // The node is found by address in a linear walk, not by content; only the matching node is
  // uncounted and erased.
  for (auto it = collection.nodes.begin(); it != collection.nodes.end(); ++it) {
    if (&*it != &node) continue;
    if (const int i = DocCollection_countIndex(it->pdb->type); i >= 0) --collection.counts[static_cast<std::size_t>(i)];
    collection.nodes.erase(it);
    return;
  }
  // Reached only for a node that is not in this list, and nothing is changed.
  assert(false && "node of another collection");
}

void DocCollection_free(std::unique_ptr<DocCollection> collection) { collection.reset(); }

}  // namespace quon
