#pragma once
// The server's answers kept for the life of one download queue, so that
// each page is asked for about once: the size probe of a link, the fetch of
// its entry and the entries of the same page under other fragments
// ("page.html#a", "page.html#b": entries of their own) share one answer.
//
// Addresses with one key get the same answer from the server: the fragment
// of an http address never reaches the origin, and links resolve against
// the page without it. The server's one other use of the address's end,
// typing a document by its last four characters when the origin's type
// does not say, is kept apart by the key.
//
// Kept are complete documents (status 200), within a byte budget, and the
// server's refusals (404, 408, 401, 407), which are its answer for the page
// as much as a document is. A failure on the way (no connection, a cut or
// late answer, Stop) and any other status are never kept: whoever asks next
// asks the server again.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/QhttpClient.h"

namespace quon {

inline constexpr std::size_t kAnswerMemoBytes = 64u << 20;

class AnswerMemo {
 public:
  struct Answer {
    int result = kQhttpOk;  // or the refusal's code (8, 9, 5, 4)
    int status = 200;
    int contentKind = kQhttpKindOther;
    std::int64_t contentLength = 0;
    std::vector<std::uint8_t> body;
    std::uint64_t id = 0;  // unique in the process once kept
  };
  using Shared = std::shared_ptr<const Answer>;

  explicit AnswerMemo(std::size_t maxBytes = kAnswerMemoBytes) : maxBytes_(maxBytes) {}
  AnswerMemo(const AnswerMemo&) = delete;
  AnswerMemo& operator=(const AnswerMemo&) = delete;

  // The key of an address; addresses with equal keys get equal answers.
  static std::string KeyOf(std::string_view url);

  // The right, and the duty, to ask the server for a key: whoever else
  // wants that answer meanwhile waits for it or asks later. Giving it up
  // (destruction) wakes them.
  class Ticket {
   public:
    Ticket(AnswerMemo& memo, std::string key) : memo_(memo), key_(std::move(key)) {}
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // Keeps the request's answer (`result` from running or reading it)
    // when it is a complete document that fits or a refusal.
    void Keep(const QHTTPRequest& request, int result);
    void Keep(QHTTPRequest&& request, int result);
    // Keeps it the same way, the request then sharing the kept body instead
    // of holding its own (a request whose answer is not kept keeps its own).
    void KeepShared(QHTTPRequest& request, int result);

   private:
    AnswerMemo& memo_;
    std::string key_;
  };

  // The kept answer for the key, or null.
  Shared Find(const std::string& key) const;
  // Whether a document of this length could still be kept.
  bool Fits(std::int64_t contentLength) const;
  // A ticket for the key; null when its answer is kept or being asked for.
  std::unique_ptr<Ticket> TryAsk(const std::string& key);

  // For a fetch: the kept answer; or, while another asks for the key, its
  // answer once it is there; or, when nobody asks (any more), a ticket.
  // Neither when `cancelled` ends the wait.
  struct Claim {
    Shared answer;
    std::unique_ptr<Ticket> ticket;
  };
  Claim Acquire(const std::string& key, const std::function<bool()>& cancelled);

  std::size_t KeptBytes() const;
  // How many Acquire calls wait for another's answer now: fetches that
  // cost the server nothing while they wait.
  std::size_t Waiting() const;
  // Whether less than half the byte budget is used.
  bool HalfEmpty() const;

 private:
  static bool IsDocument(const QHTTPRequest& request, int result);
  static bool IsRefusal(int result);
  // The kept answer, or null (and `answer` untouched) when it is not kept.
  Shared Keep(const std::string& key, Answer& answer);
  void Release(const std::string& key);

  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, Shared, std::less<>> kept_;
  std::set<std::string, std::less<>> asking_;  // keys with a ticket out
  std::size_t keptBytes_ = 0;
  std::size_t waiting_ = 0;
};

// Makes the request hold a kept answer, as if it had just been received
// (its body shared with the answer); returns the answer's result code.
int AnswerMemo_apply(const AnswerMemo::Shared& answer, QHTTPRequest& request);

}  // namespace quon
