#include "converter/channels/DocumentMemo.h"

#include "converter/channels/DocumentWriter.h"
#include "converter/channels/QhttpClient.h"

namespace quon {

MadeDocument DocumentMemo::Make(const QHTTPRequest& request) {
  const std::uint64_t id = request.sharedBodyId;
  if (id == 0) return {MakeDocumentDatabase(request), nullptr};
  {
    std::lock_guard lock(mutex_);
    if (const auto it = made_.find(id); it != made_.end()) {
      if (it->second.shell == nullptr) return {};
      return {PDB_copy(*it->second.shell), it->second.records};
    }
  }
  // Made outside the lock, so that the workers do not queue up behind one
  // another's pages; two workers with one new answer both make it, and the
  // first one kept stays.
  auto pdb = MakeDocumentDatabase(request);
  Made made;
  if (pdb != nullptr) {
    auto records = std::make_shared<PDB>();
    records->type = pdb->type;
    records->records = std::move(pdb->records);
    pdb->records.clear();
    made.records = std::move(records);
    made.shell = PDB_copy(*pdb);
  }
  std::lock_guard lock(mutex_);
  const auto& kept = made_.try_emplace(id, std::move(made)).first->second;
  if (kept.shell == nullptr) return {};
  return {std::move(pdb), kept.records};
}

}  // namespace quon
