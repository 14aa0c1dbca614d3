#pragma once
// The helper's conversation with the browser extension: one reply for each
// message.
//   {"event":"DocumentComplete","tab":N,"url":U}   -> {"result":"ok"}
//   {"event":"DownloadComplete","tab":N,"url":U}   -> {"result":"ok"}
//   {"event":"Quit","tab":N}                       -> {"result":"ok"}
//   {"event":"HandOff","tab":N}                    -> {"result":"delivered"|"started"|"nothing"|"error"}
// Anything else (not JSON, missing fields, an unknown event) is answered
// {"result":"error"} and the conversation goes on.

#include <string>
#include <string_view>

#include "browserhelper/BrowserHelper.h"

namespace quon::browserhelper {

// The reply to one message.
std::string HandleMessage(BrowserHelper& helper, std::string_view message);

// Serves messages from `in` and answers on `out` until the browser closes the
// channel. Returns the exit status: 0 when the channel ended between
// messages, 1 on a broken or oversized message or a failed write (a
// diagnostic says which).
int ServeBrowser(BrowserHelper& helper, int in, int out);

}  // namespace quon::browserhelper
