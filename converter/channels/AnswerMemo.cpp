#include "converter/channels/AnswerMemo.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "converter/server/AfterFilter.h"

namespace quon {
namespace {

constexpr auto kWaitTick = std::chrono::milliseconds(50);

std::atomic<std::uint64_t> answersKept{0};

// The request reads the kept answer's body.
void ShareBody(QHTTPRequest& request, const AnswerMemo::Shared& answer) {
  request.body.clear();
  request.sharedBody = std::shared_ptr<const std::vector<std::uint8_t>>(answer, &answer->body);
  request.sharedBodyId = answer->id;
}
constexpr int kStatusOk = 200;

}  // namespace

std::string AnswerMemo::KeyOf(std::string_view url) {
  // Only http: elsewhere (a file: address) the fragment can be part of what
  // is read.
  if (!url.starts_with("http://")) return std::string(url);
  const std::size_t hash = url.find('#');
  if (hash == std::string_view::npos) return std::string(url);
  // The server types a document by the last four characters of its address
  // (once %XX are decoded) when the origin's type does not say: a fragment
  // that ends like ".txt", or could once decoded, keeps its own answer.
  if (url.find('%', hash) != std::string_view::npos || fetch::KindFromTypeOrSuffix("", url)) return std::string(url);
  std::string key(url.substr(0, hash));
  // Then no fragment types it, but the page's own address may: "pic.png"
  // and "pic.png#a" stay apart, "pic.png#a" and "pic.png#b" go together.
  if (fetch::KindFromTypeOrSuffix("", key)) key += '#';
  return key;
}

AnswerMemo::Ticket::~Ticket() { memo_.Release(key_); }

void AnswerMemo::Ticket::Keep(const QHTTPRequest& request, int result) {
  if (IsDocument(request, result)) {
    const auto body = QHTTPRequest_GetBody(request);
    Answer answer{result, request.status, request.contentKind, request.contentLength, {body.begin(), body.end()}};
    memo_.Keep(key_, answer);
  } else if (IsRefusal(result)) {
    Answer answer{result, request.status, kQhttpKindOther, 0, {}};
    memo_.Keep(key_, answer);
  }
}

void AnswerMemo::Ticket::Keep(QHTTPRequest&& request, int result) {
  if (IsDocument(request, result) && !request.sharedBody) {
    Answer answer{result, request.status, request.contentKind, request.contentLength, std::move(request.body)};
    memo_.Keep(key_, answer);
  } else {
    Keep(static_cast<const QHTTPRequest&>(request), result);
  }
}

void AnswerMemo::Ticket::KeepShared(QHTTPRequest& request, int result) {
  if (!IsDocument(request, result) || request.sharedBody) {
    Keep(static_cast<const QHTTPRequest&>(request), result);
    return;
  }
  Answer answer{result, request.status, request.contentKind, request.contentLength, std::move(request.body)};
  if (const Shared kept = memo_.Keep(key_, answer)) {
    ShareBody(request, kept);
  } else {
    request.body = std::move(answer.body);
  }
}

AnswerMemo::Shared AnswerMemo::Find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(key);
  return it == kept_.end() ? nullptr : it->second;
}

bool AnswerMemo::Fits(std::int64_t contentLength) const {
  std::lock_guard lock(mutex_);
  return contentLength >= 0 && static_cast<std::uint64_t>(contentLength) <= maxBytes_ - keptBytes_;
}

std::unique_ptr<AnswerMemo::Ticket> AnswerMemo::TryAsk(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (kept_.contains(key) || !asking_.insert(key).second) return nullptr;
  return std::make_unique<Ticket>(*this, key);
}

AnswerMemo::Claim AnswerMemo::Acquire(const std::string& key, const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (const auto it = kept_.find(key); it != kept_.end()) return {it->second, nullptr};
    if (asking_.insert(key).second) return {nullptr, std::make_unique<Ticket>(*this, key)};
    if (cancelled()) return {};
    ++waiting_;
    answered_.wait_for(lock, kWaitTick);
    --waiting_;
  }
}

std::size_t AnswerMemo::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool AnswerMemo::IsDocument(const QHTTPRequest& request, int result) {
  return result == kQhttpOk && request.status == kStatusOk &&
         QHTTPRequest_GetBody(request).size() == static_cast<std::uint64_t>(request.contentLength);
}

bool AnswerMemo::IsRefusal(int result) {
  return result == kQhttpNotFound || result == kQhttpNotAllowed || result == kQhttpServerAuth ||
         result == kQhttpPublisherAuth;
}

AnswerMemo::Shared AnswerMemo::Keep(const std::string& key, Answer& answer) {
  std::lock_guard lock(mutex_);
  // The key counts too, so that refusals stay within the budget as well.
  const std::size_t bytes = answer.body.size() + key.size();
  if (kept_.contains(key) || bytes > maxBytes_ - keptBytes_) return nullptr;
  keptBytes_ += bytes;
  answer.id = ++answersKept;
  auto kept = std::make_shared<const Answer>(std::move(answer));
  kept_.emplace(key, kept);
  return kept;
}

void AnswerMemo::Release(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    asking_.erase(key);
  }
  answered_.notify_all();
}

bool AnswerMemo::HalfEmpty() const {
  std::lock_guard lock(mutex_);
  return keptBytes_ < maxBytes_ / 2;
}

std::size_t AnswerMemo::KeptBytes() const {
  std::lock_guard lock(mutex_);
  return keptBytes_;
}

int AnswerMemo_apply(const AnswerMemo::Shared& shared, QHTTPRequest& request) {
  const AnswerMemo::Answer& answer = *shared;
  request.proxyChallenge.reset();
  request.serverChallenge.reset();
  request.socket.Reset();
  request.received.clear();
  request.status = answer.status;
  request.contentKind = answer.contentKind;
  request.contentLength = answer.contentLength;
  request.sharedBody.reset();
  request.sharedBodyId = 0;
  if (answer.body.empty()) {
    request.body.clear();
  } else {
    ShareBody(request, shared);
  }
  // A refusal leaves the request as a refused one: sent, nothing to read.
  request.state = answer.result == kQhttpOk ? kQhttpHeadersRead : kQhttpSent;
  return answer.result;
}

}  // namespace quon
