/*
 * Moves settings between the stored conduit configuration and the text and check fields of the
 * add-URL and settings forms, and lists removable-drive mount points. The Load functions turn
 * numbers into text clamped to each field's range; the Store functions read the text back, keeping
 * only what fits, so a stored value stays in range whatever was typed. MemoryCardDrives reads text
 * in the format of /proc/self/mounts.
 */
#include "converter/channels/UrlDialogForms.h"

#include <algorithm>
#include <cstdint>

namespace quon {
namespace {

std::string InRange(std::int32_t value, unsigned high) {
  // A negative stored value shows as "0", and one above the limit shows as the limit.
  return std::to_string(std::clamp<std::int64_t>(value, 0, high));
}

std::int32_t LeadingDigits(std::string_view text, unsigned high) {
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // Capping at each digit keeps the value from overflowing: with a limit of 10, "999" gives 9,
    // then 10, then 10. Reading stops at the first non-digit, so "12abc" gives 12 and "" gives 0.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), high);
  }
  return static_cast<std::int32_t>(value);
}

void StorePort(std::string_view text, std::int32_t& port) {
  const auto n = ReadScanfInteger(text);
  // A port that cannot be read or lies outside 0 to 65535 leaves the stored one unchanged.
  if (n && *n >= 0 && *n <= 65535) port = *n;
}

// A mount point as /proc/self/mounts writes it: blanks and the like as \ooo.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    // Only a backslash followed by three octal digits is decoded: "My\040Card" gives "My Card",
    // and a lone backslash stays.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

AddUrlFields AddUrlForm_Load(const ConduitConfig& config, bool expandLaterAllowed) {
  AddUrlFields f;
  f.linkDepth = InRange(config.linkdepth, kMaxLinkFollowDepth);
  f.maxSize = InRange(config.maxsize, kMaxSizeKBytes);
  f.constrainDomain = config.constraindomain != 0;
  f.disallowImages = config.disallowimages != 0;
  f.expandLaterEnabled = expandLaterAllowed;
  // A box that may not be used is shown unchecked, whatever is stored.
  f.expandLater = expandLaterAllowed && config.expandLater != 0;
  return f;
}

void AddUrlForm_Store(const AddUrlFields& fields, ConduitConfig& config) {
  config.linkdepth = LeadingDigits(fields.linkDepth, kMaxLinkFollowDepth);
  config.maxsize = LeadingDigits(fields.maxSize, kMaxSizeKBytes);
  config.constraindomain = fields.constrainDomain ? 1 : 0;
  config.disallowimages = fields.disallowImages ? 1 : 0;
  // Stored as off while the box is disabled.
  config.expandLater = fields.expandLaterEnabled && fields.expandLater ? 1 : 0;
}

SettingsFields SettingsForm_Load(const ConduitConfig& config) {
  SettingsFields f;
  f.usePublisher = config.usePublisher != 0;
  f.publisherAddress = config.publisherAddress.value_or("");
  f.publisherPort = std::to_string(config.publisherPort);
  f.useProxy = config.useProxy != 0;
  f.proxyAddress = config.proxyAddress.value_or("");
  f.proxyPort = std::to_string(config.proxyPort);
  // A stored depth outside the choices falls back to choice 2.
  f.colorDepth = (config.colorDepth >= 0 && config.colorDepth < kColorDepthChoiceCount) ? config.colorDepth : 2;
  f.userName = config.publisherUserName.value_or("");
  f.password = config.publisherPassword.value_or("");
  return f;
}

void SettingsForm_Store(const SettingsFields& fields, ConduitConfig& config) {
  ConduitConfig_SetPublisherAddress(config, fields.publisherAddress);
  ConduitConfig_SetPublisherUserName(config, fields.userName);
  ConduitConfig_SetPublisherPassword(config, fields.password);
  ConduitConfig_SetProxyAddress(config, fields.proxyAddress);
  StorePort(fields.proxyPort, config.proxyPort);
  StorePort(fields.publisherPort, config.publisherPort);
  config.colorDepth = fields.colorDepth;
  config.usePublisher = fields.usePublisher ? 1 : 0;
  config.useProxy = fields.useProxy ? 1 : 0;
}

std::vector<std::string> MemoryCardDrives(std::string_view mounts) {
  std::vector<std::string> drives;
  std::size_t start = 0;
  while (start < mounts.size()) {
    std::size_t end = mounts.find('\n', start);
    if (end == std::string_view::npos) end = mounts.size();
    const std::string_view line = mounts.substr(start, end - start);
    start = end + 1;
    const std::size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    const std::size_t b = line.find(' ', a + 1);
    // The second field is the mount point; with no blank after it, the field runs to the line's
    // end.
    const std::string point = UnescapeMountField(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
    for (std::string_view root : {"/media/", "/run/media/", "/mnt/"}) {
      // The root itself, such as "/mnt/", does not count; a point mounted twice is listed once, in
      // first-seen order.
      if (point.starts_with(root) && point.size() > root.size()) {
        if (std::find(drives.begin(), drives.end(), point) == drives.end()) drives.push_back(point);
        break;
      }
    }
  }
  return drives;
}

}  // namespace quon
