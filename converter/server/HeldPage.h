#pragma once
// An HTML page held whole instead of converted as it arrives, so that the
// thread that answers it converts it rather than the engine's one thread,
// which then only moves bytes. The record comes out exactly as if the page
// had been converted on arrival: a page that grows past the holding limit,
// or whose transfer does not end well, is caught up and converted on the
// engine as before.
//
// The page's HTML stream has one owner at a time, and only its owner's
// thread uses it: the engine's thread while bytes arrive (and for a catch-up),
// then, handed over inside the record, the answering thread. curl's handles
// never leave the engine's thread; only bytes already received go along.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "converter/server/FetchSinks.h"
#include "converter/server/ServerRequest.h"

namespace quon::fetch {

class HeldPageSink : public BodySink {
 public:
  // Holds up to `limit` bytes of `page`.
  HeldPageSink(std::unique_ptr<BodySink> page, std::size_t limit) : page_(std::move(page)), limit_(limit) {}

  SinkResult Write(std::span<const std::uint8_t> bytes) override;
  void Finish() override;
  void Abort() override;

  // Every byte so far is held; nothing is converted yet.
  bool Holding() const { return holding_; }
  bool Empty() const { return held_.empty(); }
  // Converts what is held and holds no more: kComplete when the record was
  // complete within it (the rest of the page changes nothing).
  SinkResult CatchUp();

 private:
  std::unique_ptr<BodySink> page_;
  std::vector<std::uint8_t> held_;
  const std::size_t limit_;
  bool holding_ = true;
};

// Leaves a held page whose transfer ended well to the thread that answers
// the record (FinishFetch): the page is converted there, then the record
// gets what the after-filter sets after the conversion: an empty page's
// output cleared, status 200 when the record was complete before the page
// ended, the kind that `type` or the address names.
void LeavePageToAnswer(ServerRequest& request, std::unique_ptr<HeldPageSink> page, std::string type);

}  // namespace quon::fetch
