#include "converter/channels/LinkProbes.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "converter/channels/AnswerMemo.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/DownloadQueueInternal.h"
#include "converter/channels/QhttpUrl.h"

namespace quon::download {
namespace {

bool SameHostRequired(const Expander& e, const std::string& link) {
  // Handheld PDF links carry no host of their own.
  if (link.compare(0, 6, "pdf://") == 0) return false;
  return e.constraindomain != 0 && QHTTPClient_GetHost(link) != e.host;
}

// The size request of one link: sent to the server; or answered by a kept
// answer; or put off while another request asks for the same answer.
struct LinkProbe {
  bool asked = false;
  std::unique_ptr<QHTTPRequest> request;
  std::string key;                            // with shared answers
  AnswerMemo::Shared kept;
  std::unique_ptr<AnswerMemo::Ticket> ticket;  // this request asks for its key
  std::optional<std::int64_t> size;           // read ahead of its turn
};

void SendProbe(DownloadQueue& queue, LinkProbe& probe, const std::string& url) {
  probe.request = std::make_unique<QHTTPRequest>();
  InitRequest(queue, *probe.request);
  QHTTPRequest_Send(*probe.request, url, -1);  // a failed send reads as "no headers"
}

// Sends a link's request unless its answer is known or already asked for.
void AskLink(DownloadQueue& queue, LinkProbe& probe, const std::string& url) {
  probe.asked = true;
  if (SharesAnswers(queue, url)) {
    probe.key = AnswerMemo::KeyOf(url);
    if ((probe.kept = queue.memo->Find(probe.key))) return;
    if (!(probe.ticket = queue.memo->TryAsk(probe.key))) return;  // put off
  }
  SendProbe(queue, probe, url);
}

// Reads the answer of the link's own request: its content length + 1024
// when the headers were read, else 0. An answer asked for on behalf of
// others is read whole and kept.
std::int64_t ReadOwnAnswer(DownloadQueue& queue, LinkProbe& probe) {
  QHTTPRequest& request = *probe.request;
  probe.size = 0;
  const int headers = QHTTPRequest_ReadHeaders(request);
  if (headers == kQhttpOk) {
    probe.size = request.contentLength + kLinkSizeOverhead;
    if (probe.ticket && queue.memo->Fits(request.contentLength)) {
      const int result = QHTTPRequest_ReadBody(request);
      probe.ticket->Keep(std::move(request), result);
    }
  } else if (probe.ticket) {
    probe.ticket->Keep(request, headers);
  }
  probe.request.reset();
  probe.ticket.reset();
  return *probe.size;
}

// Reads this document's own answers from probe `from` on in the order they
// arrive, until probe `until`'s is read (null: until none is left): a slow
// answer (a picture being converted) holds back none of the others, and an
// answer that another expansion waits for is kept as soon as it comes. An
// answer waited for alone, after Stop or past its request's idle time is
// read as one request reads it, within that request's own time limit.
void ReadArrivedAnswers(DownloadQueue& queue, std::vector<LinkProbe>& probes, std::size_t from, LinkProbe* until) {
  using Clock = std::chrono::steady_clock;
  constexpr int kTickMs = 50;
  auto progress = Clock::now();
  std::vector<pollfd> waits;
  std::vector<LinkProbe*> waiting;
  for (;;) {
    waits.clear();
    waiting.clear();
    for (std::size_t i = from; i < probes.size(); ++i) {
      if (!probes[i].request) continue;
      // A request whose sending failed has nothing to wait for.
      if (!probes[i].request->socket.Valid()) {
        ReadOwnAnswer(queue, probes[i]);
        continue;
      }
      waits.push_back({probes[i].request->socket.Get(), POLLIN, 0});
      waiting.push_back(&probes[i]);
    }
    if (waiting.empty() || (until != nullptr && !until->request)) return;
    LinkProbe& first = until != nullptr ? *until : *waiting.front();
    const auto idle = std::chrono::milliseconds(first.request->idleTimeoutMs);
    if (waiting.size() == 1 || QHTTPClient_Cancelled() || queue.runState.load() == kDownloadStop ||
        Clock::now() - progress > idle) {
      ReadOwnAnswer(queue, first);
      progress = Clock::now();
      continue;
    }
    if (::poll(waits.data(), waits.size(), kTickMs) < 0 && errno != EINTR) {
      ReadOwnAnswer(queue, first);
      continue;
    }
    for (std::size_t k = 0; k < waits.size(); ++k) {
      if (waits[k].revents == 0) continue;
      ReadOwnAnswer(queue, *waiting[k]);
      progress = Clock::now();
    }
  }
}

// A link's size from a kept answer: a refusal has no headers to size it by.
std::int64_t KeptSize(const AnswerMemo::Answer& answer) {
  return answer.result == kQhttpOk ? answer.contentLength + kLinkSizeOverhead : 0;
}

// The size of link n; nullopt when Stop ended a wait.
std::optional<std::int64_t> ReadLinkSize(DownloadQueue& queue, std::vector<LinkProbe>& probes, std::size_t n,
                                         const std::string& url) {
  LinkProbe& probe = probes[n];
  if (probe.size) return probe.size;
  if (probe.kept) return KeptSize(*probe.kept);
  if (probe.request) {
    ReadArrivedAnswers(queue, probes, n, &probe);
    return probe.size;
  }
  // Put off while another request asked for the same answer. Before waiting
  // for it, this document's requests that others may be waiting for are
  // read, so that no two threads ever wait for each other.
  ReadArrivedAnswers(queue, probes, n + 1, nullptr);
  auto claim = queue.memo->Acquire(
      probe.key, [&queue] { return QHTTPClient_Cancelled() != 0 || queue.runState.load() == kDownloadStop; });
  if ((probe.kept = claim.answer)) return KeptSize(*probe.kept);
  if (!claim.ticket) return std::nullopt;
  probe.ticket = std::move(claim.ticket);  // that request failed: ask again
  SendProbe(queue, probe, url);
  return ReadOwnAnswer(queue, probe);
}

}  // namespace

Expander ReadExpanderLocked(const URLEntry& entry) {
  return {entry.text,   QHTTPClient_GetHost(entry.text), entry.level, entry.linkdepth, entry.maxsize,
          entry.disallowimages, entry.constraindomain};
}

Links ReadLinks(int kind, std::span<const std::uint8_t> body) {
  auto read = kind == kQhttpKindImageMap ? ImageMap_getLinks(body) : Hypertext_getLinks(body, ContentForm::kReceived);
  return Links(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

namespace {

std::shared_ptr<const Links> CachedLinks(DownloadQueue& queue, int kind, const std::vector<std::uint8_t>& body) {
  {
    std::lock_guard lock(queue.answerLinksLock);
    if (const auto it = queue.answerLinks.find(&body); it != queue.answerLinks.end()) return it->second;
  }
  auto links = std::make_shared<const Links>(ReadLinks(kind, body));
  std::lock_guard lock(queue.answerLinksLock);
  return queue.answerLinks.emplace(&body, std::move(links)).first->second;
}

}  // namespace

std::shared_ptr<const Links> LinksOf(DownloadQueue& queue, const QHTTPRequest& request) {
  // A kept answer lives as long as the queue, so its body's address names it.
  if (request.sharedBody) return CachedLinks(queue, QHTTPRequest_GetKind(request), *request.sharedBody);
  return std::make_shared<const Links>(ReadLinks(QHTTPRequest_GetKind(request), QHTTPRequest_GetBody(request)));
}

std::shared_ptr<const Links> LinksOf(DownloadQueue& queue, const AnswerMemo::Shared& answer) {
  return CachedLinks(queue, answer->contentKind, answer->body);
}

bool ProbeLinks(DownloadQueue& queue, const Expander& e, const Links& links, bool skipListed, bool report,
                const std::function<bool(const std::string& url, std::int64_t size)>& take) {
  const int count = static_cast<int>(links.size());
  std::vector<LinkProbe> probes(static_cast<std::size_t>(std::min(count, kMaxFollowedLinks)));
  int nextToAsk = 0;
  for (int j = 0; j < count; ++j) {
    if (queue.runState.load() == kDownloadStop) return false;
    const int until = std::min({j + kProbeWindow, count, kMaxFollowedLinks});
    if (nextToAsk < until) {
      // A link already in the list adds nothing; without a size budget its
      // size is never looked at either, so it needs no request. (Entries
      // are never removed while the queue runs, so it is still there when
      // its turn comes.) The links about to be asked for are looked up
      // under one lock.
      const int first = nextToAsk;
      std::vector<bool> listed(static_cast<std::size_t>(until - first), false);
      if (skipListed) {
        std::lock_guard lock(queue.mutex);
        for (int k = first; k < until; ++k) {
          const auto& link = links[static_cast<std::size_t>(k)];
          listed[static_cast<std::size_t>(k - first)] = link && URLList_Find(*queue.options.list, *link) != nullptr;
        }
      }
      for (int k = first; k < until; ++k) {
        const auto& link = links[static_cast<std::size_t>(k)];
        if (link && !SameHostRequired(e, *link) && !listed[static_cast<std::size_t>(k - first)]) {
          AskLink(queue, probes[static_cast<std::size_t>(k)], *link);
        }
      }
      nextToAsk = until;
    }
    if (j >= kMaxFollowedLinks || !probes[static_cast<std::size_t>(j)].asked) continue;
    const std::string& url = *links[static_cast<std::size_t>(j)];
    if (report && ReportProgress(queue, queue.options.fetchProgress, url, -1)) return false;
    const auto size = ReadLinkSize(queue, probes, static_cast<std::size_t>(j), url);
    if (!size) return false;
    probes[static_cast<std::size_t>(j)] = {};
    if (!take(url, *size)) return true;
  }
  // Requests still in flight close with their records.
  return true;
}

}  // namespace quon::download
