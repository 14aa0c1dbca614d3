#include "converter/server/RedirectPolicy.h"

#include "converter/server/ServerAccessRules.h"
#include "converter/web/Url.h"
#include "platform/text/AsciiCase.h"

namespace quon::fetch {
bool IsRedirectCode(long code) {
  // 308 is followed like 301; the old library predates it.
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string RedirectTarget(const ServerSettings& settings, std::string_view location,
                           std::string_view currentAddress, int followsDone) {
  if (location.empty() || followsDone >= kMaxRedirectFollows) return {};
  std::string target = url::IsAbsolute(location) ? std::string(location) : url::Resolve(location, currentAddress);
  if (Settings_checkURL(settings, target) == 0) return {};
  // An origin may not send the engine into this machine's files.
  if (StartsWithNoCase(target, "file:")) return {};
  // Schemes the rules let through but nothing can load (PDF://).
  if (!target.starts_with("http://") && !target.starts_with("ftp://")) return {};
  return target;
}

}  // namespace quon::fetch
