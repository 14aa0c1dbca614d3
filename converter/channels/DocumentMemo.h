#pragma once
// The document databases of one "Save to Card", made once per kept answer:
// the entries of one page under different fragments share the server's
// answer (AnswerMemo), and so the records made from it. Each entry still
// gets a database of its own for its name and header; the records are
// shared, not copied.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "converter/pdb/PDB.h"

namespace quon {

struct QHTTPRequest;

// A document as MakeDocumentDatabase makes it, its records possibly kept
// apart.
struct MadeDocument {
  std::unique_ptr<PDB> pdb;            // null: the content gives no document
  std::shared_ptr<const PDB> records;  // when set, the records (`pdb` has none)
};

class DocumentMemo {
 public:
  // What MakeDocumentDatabase makes of the request: for a request that
  // shares a kept answer's body, a database without records and the
  // records made once for that answer; for any other, made afresh.
  MadeDocument Make(const QHTTPRequest& request);

 private:
  struct Made {
    std::unique_ptr<const PDB> shell;    // null: no document
    std::shared_ptr<const PDB> records;
  };
  std::mutex mutex_;
  std::map<std::uint64_t, Made> made_;  // by the answer's id
};

}  // namespace quon
