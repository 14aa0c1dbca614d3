/*
 * Answers the browser extension one message at a time. ServeBrowser reads each frame with
 * ReadMessage, passes its text to HandleMessage and writes the reply with WriteMessage. It stops
 * only when the channel ends or breaks. HandleMessage parses the JSON without exceptions, checks
 * for a string event and a usable tab, and calls the matching BrowserHelper method. Every reply is
 * a one-key object built by Reply.
 */
#include "browserhelper/HostSession.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "browserhelper/HostNames.h"
#include "browserhelper/NativeMessaging.h"
#include "platform/log/Log.h"

namespace quon::browserhelper {
namespace {

std::string Reply(const char* result) { return nlohmann::json{{"result", result}}.dump(); }

// Only integers that fit in int64 count as a tab. An unsigned value such as 2^63 gives nullopt,
// and so do 1.5, "7" or null. The unsigned case is checked first because it is also an integer in
// nlohmann's test.
std::optional<std::int64_t> TabOf(const nlohmann::json& message) {
  const auto it = message.find("tab");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto tab = it->get<std::uint64_t>();
    if (tab > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(tab);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

const std::string* UrlOf(const nlohmann::json& message) {
  const auto it = message.find("url");
  return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// kMessage and kEnd get an empty text; ServeBrowser never describes either.
const char* Describe(FrameStatus status) {
  switch (status) {
    case FrameStatus::kTruncated: return "the browser's message ended early";
    case FrameStatus::kTooLarge: return "the browser's message is too long";
    case FrameStatus::kReadError: return "cannot read from the browser";
    case FrameStatus::kMessage:
    case FrameStatus::kEnd: break;
  }
  return "";
}

}  // namespace

std::string HandleMessage(BrowserHelper& helper, std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so it is
  // answered "error".
  const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return Reply("error");
  const auto event = message.find("event");
  const auto tab = TabOf(message);
  if (event == message.end() || !event->is_string() || !tab) return Reply("error");
  const auto& name = event->get_ref<const std::string&>();
  const std::string* url = UrlOf(message);

  // DocumentComplete or DownloadComplete without a string url drops to the last branch and gets
  // "error". Quit and HandOff ignore any url.
  if (name == "DocumentComplete" && url) {
    helper.DocumentComplete(*tab, *url);
  } else if (name == "DownloadComplete" && url) {
    helper.DownloadComplete(*tab, *url);
  } else if (name == "Quit") {
    helper.Quit(*tab);
  } else if (name == "HandOff") {
    // HandOff is the only event whose reply word comes from the helper; the other known events
    // answer "ok" after the call.
    return Reply(HandOffResultWord(helper.HandOff(*tab)));
  } else {
    return Reply("error");
  }
  return Reply("ok");
}

int ServeBrowser(BrowserHelper& helper, int in, int out) {
  std::string message;
  for (;;) {
    const FrameStatus status = ReadMessage(in, message);
    if (status == FrameStatus::kEnd) return 0;
    if (status != FrameStatus::kMessage) {
      log::Diagnostic(std::string(Describe(status)) + "\n");
      return 1;
    }
    // A malformed message still gets an "error" reply and the loop goes on; only a framing or
    // write failure ends it.
    const std::string reply = HandleMessage(helper, message);
    if (!WriteMessage(out, reply)) {
      log::Diagnostic("cannot answer the browser\n");
      return 1;
    }
  }
}

}  // namespace quon::browserhelper
