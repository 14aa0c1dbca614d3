#include "converter/server/FetchEngine.h"

#include <curl/curl.h>
#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "converter/server/AfterFilter.h"
#include "converter/server/FetchHeaders.h"
#include "converter/server/FetchSinks.h"
#include "converter/server/FetchStatus.h"
#include "converter/server/HeldPage.h"
#include "converter/server/LocalFileLoader.h"
#include "converter/server/RedirectPolicy.h"
#include "converter/web/Url.h"
#include "platform/log/Log.h"
#include "platform/text/AsciiCase.h"

namespace quon {
namespace {

using fetch::BodySink;
using fetch::SinkResult;

// The old thread-message numbers, kept as the queue's message types. 1113,
// the cache flush, is left out: nothing ever sent it, and the caches it
// flushed are never on.
enum class EngineMessageType { kLoad = 1112, kStop = 1114 };

struct EngineMessage {
  EngineMessageType type;
  std::unique_ptr<ServerRequest> request;
};

constexpr const char* kUserAgent = "Mozilla/2.0 (compatible; QuonPublisher)";
constexpr int kClientWritableWaitMs = 10;
constexpr const char* kUnknownType = "www/unknown";

enum class Scheme { kHttp, kHttps, kFtp, kFile, kOther };

Scheme SchemeOf(std::string_view address) {
  if (StartsWithNoCase(address, "http://")) return Scheme::kHttp;
  if (StartsWithNoCase(address, "https://")) return Scheme::kHttps;
  if (StartsWithNoCase(address, "ftp://")) return Scheme::kFtp;
  if (StartsWithNoCase(address, "file:")) return Scheme::kFile;
  return Scheme::kOther;
}

// Credentials are sent only as one clean header line.
bool IsCleanHeaderValue(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return !value.empty();
}

// One fetch on the multi handle: its easy handle, what its header said and
// where its body goes. Lives on the engine thread only.
struct Transfer {
  ~Transfer() {
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }

  CURL* easy = nullptr;
  std::unique_ptr<ServerRequest> request;
  const FetchEngineOptions* options = nullptr;
  std::string url;
  Scheme scheme = Scheme::kHttp;
  int follows = 0;
  bool capped = false;  // past the body cap, or the record could take no more
  bool cut = false;     // the HTML record was complete before the body ended
  bool headerDone = false;
  std::size_t rawBytes = 0;
  fetch::HeaderCollector headers;
  std::unique_ptr<BodySink> sink;
  curl_slist* headerList = nullptr;
};

// The sink once the final header has ended (or, for ftp, at the first byte).
std::unique_ptr<BodySink> ChooseSink(Transfer& t) {
  if (t.scheme == Scheme::kFtp) return fetch::MakeGuessSink(*t.request);
  if (!fetch::HttpKeepsBody(t.headers.Status())) return std::make_unique<fetch::DiscardSink>();
  auto sink = fetch::SinkForType(*t.request, t.headers.Type(), t.headers.ContentTypeValue());
  // Pages are most of the engine's work: a page that comes whole is
  // converted by the thread that answers it.
  if (t.headers.Type() == "text/html" && t.options->heldPageBytes > 0) {
    return std::make_unique<fetch::HeldPageSink>(std::move(sink), t.options->heldPageBytes);
  }
  return sink;
}

// The transfer's page while it is still held whole; null otherwise.
fetch::HeldPageSink* HeldPage(Transfer& t) {
  auto* held = dynamic_cast<fetch::HeldPageSink*>(t.sink.get());
  return held != nullptr && held->Holding() ? held : nullptr;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.sink) t.sink = ChooseSink(t);
  if (n > t.options->maxBodyBytes - t.rawBytes) {
    t.capped = true;
    return 0;
  }
  t.rawBytes += n;
  switch (t.sink->Write({reinterpret_cast<const std::uint8_t*>(data), n})) {
    case SinkResult::kMore: return n;
    case SinkResult::kComplete: t.cut = true; return 0;
    case SinkResult::kFailed: t.capped = true; return 0;
  }
  return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.scheme == Scheme::kFtp) return n;  // server replies, not a header
  if (t.headers.Feed(std::string_view(data, n))) {
    t.headerDone = true;
    t.sink = ChooseSink(t);
  }
  return n;
}

}  // namespace

struct FetchEngine::State {
  State(const ServerSettings& s, FetchEngineHooks h, FetchEngineOptions o)
      : settings(s), hooks(std::move(h)), options(std::move(o)) {}

  void Run();
  void StartLoad(std::unique_ptr<ServerRequest> request);
  bool Configure(Transfer& t);
  void ApplyScheme(Transfer& t);
  void SetHeaders(Transfer& t);
  void OnDone(CURL* easy, CURLcode result);
  bool Follow(Transfer& t, const std::string& target);
  // `bodyBytes`: how many bytes of the document arrived, before conversion.
  void AfterFilter(std::unique_ptr<ServerRequest> request, int status, std::string_view type,
                   std::int64_t length, std::int64_t lastModified, std::size_t bodyBytes);
  void ShutDown();
  void Free(std::unique_ptr<ServerRequest> request);

  const ServerSettings& settings;
  FetchEngineHooks hooks;
  const FetchEngineOptions options;

  // Guards the queue, `accepting` and the multi handle's life as seen by
  // Post(): curl_multi_wakeup is called only under it, and only while the
  // handle exists.
  std::mutex lock;
  std::deque<EngineMessage> queue;
  bool accepting = false;
  CURLM* multi = nullptr;

  std::mutex readyLock;
  std::condition_variable readyChanged;
  bool ready = false;
  std::thread thread;

  // Engine thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
};

FetchEngine::FetchEngine(const ServerSettings& settings, FetchEngineHooks hooks, FetchEngineOptions options)
    : state_(std::make_unique<State>(settings, std::move(hooks), std::move(options))) {}

FetchEngine::~FetchEngine() { Stop(); }

bool FetchEngine::Start() {
  State& s = *state_;
  if (s.thread.joinable()) return true;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return false;
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 500L);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  {
    const std::lock_guard<std::mutex> guard(s.lock);
    s.multi = multi;
    s.accepting = true;
    s.queue.clear();
  }
  s.ready = false;
  s.thread = std::thread([&s] {
    log::Console("www engine ready!\n");
    {
      const std::lock_guard<std::mutex> guard(s.readyLock);
      s.ready = true;
    }
    s.readyChanged.notify_all();
    s.Run();
  });
  std::unique_lock<std::mutex> wait(s.readyLock);
  s.readyChanged.wait(wait, [&s] { return s.ready; });
  return true;
}

bool FetchEngine::Post(std::unique_ptr<ServerRequest>& request) {
  State& s = *state_;
  const std::lock_guard<std::mutex> guard(s.lock);
  if (!s.accepting || !request) return false;
  s.queue.push_back({EngineMessageType::kLoad, std::move(request)});
  curl_multi_wakeup(s.multi);
  return true;
}

void FetchEngine::Stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> guard(s.lock);
    if (s.accepting) {
      s.queue.push_back({EngineMessageType::kStop, nullptr});
      curl_multi_wakeup(s.multi);
    }
  }
  s.thread.join();
}

void FetchEngine::State::Run() {
  for (;;) {
    int events = 0;
    curl_multi_poll(multi, nullptr, 0, 1000, &events);
    std::deque<EngineMessage> batch;
    {
      const std::lock_guard<std::mutex> guard(lock);
      batch.swap(queue);
    }
    for (EngineMessage& message : batch) {
      switch (message.type) {
        case EngineMessageType::kLoad:
          StartLoad(std::move(message.request));
          break;
        case EngineMessageType::kStop:
          log::Console("received stop request\n");
          for (EngineMessage& rest : batch) {
            if (rest.request) Free(std::move(rest.request));
          }
          ShutDown();
          return;
      }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* const easy = message->easy_handle;
      const CURLcode result = message->data.result;
      OnDone(easy, result);
    }
  }
}

void FetchEngine::State::ShutDown() {
  std::deque<EngineMessage> queued;
  {
    const std::lock_guard<std::mutex> guard(lock);
    accepting = false;
    queued.swap(queue);
  }
  for (EngineMessage& message : queued) {
    if (message.request) Free(std::move(message.request));
  }
  for (auto& [easy, transfer] : transfers) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    if (transfer->sink) transfer->sink->Abort();
    transfer->sink.reset();
    Free(std::move(transfer->request));
  }
  transfers.clear();
  if (hooks.shutdownOpenSockets) hooks.shutdownOpenSockets();
  curl_multi_cleanup(multi);
  const std::lock_guard<std::mutex> guard(lock);
  multi = nullptr;
}

void FetchEngine::State::Free(std::unique_ptr<ServerRequest> request) {
  if (hooks.freeRequest) {
    hooks.freeRequest(std::move(request));
  } else {
    request.reset();
  }
}

void FetchEngine::State::StartLoad(std::unique_ptr<ServerRequest> request) {
  // Only bytes that may not stand in an address are escaped; '%' and the
  // reserved characters stay, so queries and fragments keep their meaning.
  request->address = url::Escape(request->address);
  request->output.clear();
  const Scheme scheme = SchemeOf(request->address);

  if (scheme == Scheme::kFile) {
    fetch::LocalFile file = fetch::LoadLocalFile(request->address, options.maxBodyBytes);
    request->effectiveAddress = request->address;
    if (file.status == 200) {
      std::unique_ptr<BodySink> sink = fetch::SinkForType(*request, file.type, file.type);
      if (sink->Write(file.bytes) == SinkResult::kFailed) {
        sink->Abort();
        file.status = fetch::kStatusFailed;
      } else {
        sink->Finish();
      }
    }
    const std::string type = file.type;
    AfterFilter(std::move(request), file.status, type, file.length, file.lastModified, file.bytes.size());
    return;
  }
  if (scheme == Scheme::kOther) {
    // No loader for the scheme (PDF://): answered as nothing delivered
    // rather than left waiting.
    AfterFilter(std::move(request), fetch::kStatusFailed, kUnknownType, -1, -1, 0);
    return;
  }

  auto transfer = std::make_unique<Transfer>();
  transfer->easy = curl_easy_init();
  transfer->request = std::move(request);
  transfer->options = &options;
  transfer->url = transfer->request->address;
  transfer->scheme = scheme;
  if (transfer->easy == nullptr || !Configure(*transfer) ||
      curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
    if (transfer->easy != nullptr) curl_easy_cleanup(transfer->easy);
    AfterFilter(std::move(transfer->request), fetch::kStatusFailed, kUnknownType, -1, -1, 0);
    return;
  }
  CURL* const easy = transfer->easy;
  transfers.emplace(easy, std::move(transfer));
}

bool FetchEngine::State::Configure(Transfer& t) {
  CURL* const e = t.easy;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.c_str()) == CURLE_OK;
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp") == CURLE_OK;
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, options.maxFetchSeconds);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 120L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
  ApplyScheme(t);
  SetHeaders(t);
  return ok;
}

// The upstream proxy serves http, and https through a CONNECT tunnel; ftp
// and everything else go direct. "" also keeps curl from reading
// http_proxy and friends from the environment.
void FetchEngine::State::ApplyScheme(Transfer& t) {
  CURL* const e = t.easy;
  const bool viaProxy = settings.proxyHost.has_value() && (t.scheme == Scheme::kHttp || t.scheme == Scheme::kHttps);
  const std::string proxy =
      viaProxy ? "http://" + *settings.proxyHost + ":" + std::to_string(settings.proxyPort) : std::string();
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  const bool tunnel = viaProxy && t.scheme == Scheme::kHttps;
  curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, tunnel ? 1L : 0L);
  if (tunnel && !options.proxyCredentials.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERPWD, options.proxyCredentials.c_str());
    // Asked for only once the proxy answers 407, and then only as basic.
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_ONLY));
  } else {
    curl_easy_setopt(e, CURLOPT_PROXYUSERPWD, nullptr);
  }
}

void FetchEngine::State::SetHeaders(Transfer& t) {
  if (t.headerList != nullptr) curl_slist_free_all(t.headerList);
  t.headerList = nullptr;
  const ServerRequest& r = *t.request;
  // The client's credentials are for the address it asked for: never sent
  // on to a redirect's target.
  if (t.follows == 0 && IsCleanHeaderValue(r.serverCredentials)) {
    t.headerList = curl_slist_append(t.headerList, ("Authorization: " + r.serverCredentials).c_str());
  }
  if (r.ifModifiedSince > 0) {
    t.headerList = curl_slist_append(t.headerList, ("If-Modified-Since: " + fetch::HttpDate(r.ifModifiedSince)).c_str());
  }
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headerList);
}

bool FetchEngine::State::Follow(Transfer& t, const std::string& target) {
  curl_multi_remove_handle(multi, t.easy);
  ++t.follows;
  t.url = url::Escape(target);
  t.scheme = SchemeOf(t.url);
  t.request->effectiveAddress = t.url;
  t.request->output.clear();
  t.headers = {};
  t.sink.reset();
  t.rawBytes = 0;
  t.capped = t.cut = t.headerDone = false;
  curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
  ApplyScheme(t);
  SetHeaders(t);
  return curl_multi_add_handle(multi, t.easy) == CURLM_OK;
}

void FetchEngine::State::OnDone(CURL* easy, CURLcode result) {
  const auto found = transfers.find(easy);
  if (found == transfers.end()) return;
  Transfer& t = *found->second;
  const bool ftp = t.scheme == Scheme::kFtp;
  const long code = t.headers.Status();

  if (!ftp && result == CURLE_OK && fetch::IsRedirectCode(code)) {
    const std::string target = fetch::RedirectTarget(settings, t.headers.Location(), t.url, t.follows);
    if (!target.empty() && Follow(t, target)) return;
  }

  // A held page goes whole to the answering thread when its transfer ended
  // well; otherwise it is converted now, as it would have been on arrival,
  // so that a record complete before the failure still counts.
  fetch::HeldPageSink* const held = HeldPage(t);
  const bool leavePage = held != nullptr && result == CURLE_OK && !t.capped;
  if (held != nullptr && !leavePage) {
    switch (held->CatchUp()) {
      case SinkResult::kMore: break;
      case SinkResult::kComplete: t.cut = true; break;
      case SinkResult::kFailed: t.capped = true; break;
    }
  }

  int status;
  if (t.cut) {
    status = 200;  // the HTML record was complete: the rest could not change it
  } else if (t.capped) {
    status = fetch::kStatusFailed;
  } else if (ftp) {
    status = fetch::FtpStatus(result);
  } else if (result != CURLE_OK) {
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 401 || connectCode == 407) {
      // The proxy refused our credentials (some proxies say 401 to a wrong
      // pair); never the origin's 401, which would ask the client for a login.
      status = fetch::kStatusProxyRefused;
    } else if (connectCode >= 300) {
      status = fetch::HttpStatus(connectCode, false);  // a proxy that refused the tunnel
    } else {
      status = fetch::CurlErrorStatus(result, t.headerDone);
    }
  } else {
    status = fetch::HttpStatus(code, t.headers.HasRetryAfter());
  }

  const bool typeCounts = !ftp && fetch::HttpTypeCounts(code) && !t.headers.Type().empty();
  const std::string type = typeCounts ? t.headers.Type() : kUnknownType;

  // The sink ends before the after-filter, so the HTML stream has set the
  // record's kind by then (or, for a page left whole, the answering thread
  // sets what follows from the conversion).
  if (!t.sink && status > 0) t.sink = ChooseSink(t);
  if (leavePage) {
    std::unique_ptr<fetch::HeldPageSink> page(static_cast<fetch::HeldPageSink*>(t.sink.release()));
    fetch::LeavePageToAnswer(*t.request, std::move(page), type);
  } else if (t.sink) {
    if (status > 0) {
      t.sink->Finish();
    } else {
      t.sink->Abort();
    }
  }
  t.sink.reset();
  if (typeCounts) t.request->contentType = t.headers.ContentTypeValue();
  if (status == fetch::kStatusUnauthorized) t.request->realm = fetch::RealmFromChallenges(t.headers.Challenges());
  t.request->effectiveAddress = t.url;
  curl_off_t length = -1, fileTime = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &fileTime);

  std::unique_ptr<ServerRequest> request = std::move(t.request);
  const std::size_t rawBytes = t.rawBytes;
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  transfers.erase(found);
  AfterFilter(std::move(request), status, type, length, fileTime, rawBytes);
}

void FetchEngine::State::AfterFilter(std::unique_ptr<ServerRequest> request, int status, std::string_view type,
                                     std::int64_t length, std::int64_t lastModified, std::size_t bodyBytes) {
  if (hooks.stopRequested && hooks.stopRequested()) return Free(std::move(request));
  // An empty document is a failed fetch whatever its type (the HTML stream
  // makes an empty record of nothing): answered as not found.
  if (bodyBytes == 0) request->output.clear();
  // A client that is gone or broken gets no answer; a slow one still does.
  pollfd client{request->socket.Get(), POLLOUT, 0};
  const int ready = client.fd < 0 ? 0 : ::poll(&client, 1, kClientWritableWaitMs);
  if ((ready < 0 && errno != EINTR) || (ready > 0 && (client.revents & POLLNVAL) != 0)) {
    return Free(std::move(request));
  }
  request->status = status;
  if (lastModified != -1) {
    request->lastModified = lastModified;
    const std::time_t t = static_cast<std::time_t>(lastModified);
    std::tm tm{};
    char text[64];
    if (::gmtime_r(&t, &tm) != nullptr && ::asctime_r(&tm, text) != nullptr) {
      log::ConsoleF("Modified: Coordinated universal time is %s\n", text);
    }
  }
  if (const auto kind = fetch::KindFromTypeOrSuffix(type, request->address)) request->contentKind = *kind;
  request->contentLength = length;
  hooks.startResponse(std::move(request));
}

}  // namespace quon
