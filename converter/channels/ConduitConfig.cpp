/*
 * Reads and writes the web-channel settings record as key=value text. Two tables pair each key
 * with a pointer to its field, so parsing and formatting walk the same keys in the same order.
 * ConduitConfig_Parse splits bytes into lines and hands each line to ReadLine, and
 * ConduitConfig_Format writes the set strings and then every number. The file functions wrap these
 * with the atomic writer and the channel-file reader, and the per-user variants first resolve the
 * user's folder. The ForUse helpers apply the on/off flags and the port defaults to give what a
 * transfer needs.
 */
#include "converter/channels/ConduitConfig.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <span>

#include "converter/channels/ChannelFiles.h"
#include "platform/fs/AtomicFile.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

using StringField = std::optional<std::string> ConduitConfig::*;
using NumberField = std::int32_t ConduitConfig::*;

// A string key and the optional field it fills; ReadLine and ConduitConfig_Format reach the field
// through this pointer to member.
struct StringKey {
  std::string_view key;
  StringField field;
};
struct NumberKey {
  std::string_view key;
  NumberField field;
};

// In file order.
constexpr StringKey kStringKeys[] = {
    {"qpaddress", &ConduitConfig::publisherAddress},
    {"qpusername", &ConduitConfig::publisherUserName},
    {"qppassword", &ConduitConfig::publisherPassword},
    {"mcpath", &ConduitConfig::memoryCardPath},
    {"proxyaddress", &ConduitConfig::proxyAddress},
};
// Format writes every entry here whatever its value, so adding a field to this table adds a line
// to every saved file.
constexpr NumberKey kNumberKeys[] = {
    {"linkdepth", &ConduitConfig::linkdepth},
    {"maxsize", &ConduitConfig::maxsize},
    {"constraindomain", &ConduitConfig::constraindomain},
    {"disallowimages", &ConduitConfig::disallowimages},
    {"expandlater", &ConduitConfig::expandLater},
    {"enableconduit", &ConduitConfig::conduitEnabled},
    {"colordepth", &ConduitConfig::colorDepth},
    {"useqp", &ConduitConfig::usePublisher},
    {"autodetectcolordepth", &ConduitConfig::autoDetectColorDepth},
    {"useproxy", &ConduitConfig::useProxy},
    {"proxyport", &ConduitConfig::proxyPort},
    {"qpport", &ConduitConfig::publisherPort},
};

// An empty text clears the field, so Format writes no line for it. A parsed "key=" line instead
// stores an empty string.
void Set(std::optional<std::string>& field, std::string_view text) {
  if (text.empty()) field.reset();
  else field = std::string(text);
}

// The key ends at the first '=', so "qppassword=a=b" stores "a=b". Keys match exactly, and a later
// line with the same key overwrites an earlier one. For example, "maxsize=0x400\r" loses its CR
// and sets maxsize to 1024.
void ReadLine(ConduitConfig& config, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view key = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  for (const auto& k : kStringKeys) {
    if (k.key == key) {
      config.*k.field = std::string(value);
      return;
    }
  }
  for (const auto& k : kNumberKeys) {
    if (k.key == key) {
      // A value that does not start with a number leaves the field unchanged, but the key is still
      // treated as found.
      if (const auto n = ReadScanfInteger(value)) config.*k.field = *n;
      return;
    }
  }
}

// For example, 0 or 70000 gives the fallback, while 443 is kept.
int PortForUse(std::int32_t port, int fallback) { return port >= 1 && port <= 65535 ? port : fallback; }

std::optional<std::string> NonEmpty(const std::optional<std::string>& text) {
  // An address read from "key=" is set but empty, and it counts as none.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// Base 0 lets strtoll read 0x hex and leading-0 octal: "010" gives 8 and " -5x" gives -5. For
// "abc" or "", end stays at the start and the result is nullopt. An overflow saturates in strtoll
// and is then clamped to the 32-bit range.
std::optional<std::int32_t> ReadScanfInteger(std::string_view value) {
  const std::string text(value);
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str()) return std::nullopt;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

std::unique_ptr<ConduitConfig> ConduitConfig_New() { return std::make_unique<ConduitConfig>(); }

void ConduitConfig_Delete(std::unique_ptr<ConduitConfig> config) { config.reset(); }

void ConduitConfig_SetPublisherAddress(ConduitConfig& c, std::string_view t) { Set(c.publisherAddress, t); }
void ConduitConfig_SetPublisherUserName(ConduitConfig& c, std::string_view t) { Set(c.publisherUserName, t); }
void ConduitConfig_SetPublisherPassword(ConduitConfig& c, std::string_view t) { Set(c.publisherPassword, t); }
void ConduitConfig_SetMemoryCardPath(ConduitConfig& c, std::string_view t) { Set(c.memoryCardPath, t); }
void ConduitConfig_SetProxyAddress(ConduitConfig& c, std::string_view t) { Set(c.proxyAddress, t); }

// Strings come first, in table order and only when set; every number follows.
std::string ConduitConfig_Format(const ConduitConfig& config) {
  std::string text;
  for (const auto& k : kStringKeys) {
    const auto& value = config.*k.field;
    if (!value) continue;
    const std::string_view v = *value;
    // With no CR or LF, find_first_of gives npos and substr keeps the whole value.
    text.append(k.key).append("=").append(v.substr(0, v.find_first_of("\r\n"))).append("\n");
  }
  for (const auto& k : kNumberKeys) {
    text.append(k.key).append("=").append(std::to_string(config.*k.field)).append("\n");
  }
  return text;
}

void ConduitConfig_Parse(ConduitConfig& config, std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    // A last line without LF ends at the buffer's end and is still read. In "a=1\n\nb=2" the empty
    // middle line reaches ReadLine, which ignores it because it has no '='.
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    ReadLine(config, bytes.substr(start, end - start));
    start = end + 1;
  }
}

// Each writer step runs only if the one before it succeeded, and the mode is set before any byte
// is written.
int ConduitConfig_WriteFile(const ConduitConfig& config, const std::filesystem::path& file) {
  const std::string text = ConduitConfig_Format(config);
  fs::AtomicFileWriter writer;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (writer.Open(file) && writer.SetMode(0600) && writer.Write(std::span(data, text.size())) &&
      writer.Commit()) {
    return 0;
  }
  // The password must never lie in a file others can read.
  writer.Discard();
  // EIO is returned when the writer failed without recording an errno.
  return writer.Error() != 0 ? writer.Error() : EIO;
}

int ConduitConfig_ReadFile(ConduitConfig& config, const std::filesystem::path& file) {
  std::string bytes;
  const int error = ReadChannelFile(file, kMaxConduitConfigFileBytes, bytes);
  // A missing file counts as success and leaves every field as it was, just as fields the file
  // does not name keep theirs.
  if (error == ENOENT) return 0;
  if (error != 0) return error;
  ConduitConfig_Parse(config, bytes);
  return 0;
}

// A missing folder gives ENOENT here, unlike a missing file inside the folder, which
// ConduitConfig_ReadFile treats as success.
int ConduitConfig_Write(const ConduitConfig& config, const hotsync::InstallAide& aide, std::uint32_t userId) {
  const auto file = ChannelFilePath(aide, userId, kConduitConfigFileName);
  if (!file) {
    log::DiagnosticF("channel settings not saved: no HotSync folder for user %u\n", userId);
    return ENOENT;
  }
  return ConduitConfig_WriteFile(config, *file);
}

int ConduitConfig_Read(ConduitConfig& config, const hotsync::InstallAide& aide, std::uint32_t userId) {
  const auto file = ChannelFilePath(aide, userId, kConduitConfigFileName);
  if (!file) {
    log::DiagnosticF("channel settings not read: no HotSync folder for user %u\n", userId);
    return ENOENT;
  }
  return ConduitConfig_ReadFile(config, *file);
}

// Index 2 and any index not listed fall to the default, and index 4 passes the stored automatic
// value through unchanged.
int ConduitConfig_ColorDepthMask(const ConduitConfig& config) {
  switch (config.colorDepth) {
    case 0: return 2;
    case 1: return 10;
    case 3: return 32906;
    case 4: return config.autoDetectColorDepth;
    default: return 138;
  }
}

// Both the flag and a non-empty address are needed; otherwise the result is nullopt.
std::optional<std::string> ConduitConfig_ProxyForUse(const ConduitConfig& config) {
  return config.useProxy != 0 ? NonEmpty(config.proxyAddress) : std::nullopt;
}

std::optional<std::string> ConduitConfig_PublisherForUse(const ConduitConfig& config) {
  return config.usePublisher != 0 ? NonEmpty(config.publisherAddress) : std::nullopt;
}

int ConduitConfig_ProxyPortForUse(const ConduitConfig& config) {
  return PortForUse(config.proxyPort, kDefaultProxyPort);
}

int ConduitConfig_PublisherPortForUse(const ConduitConfig& config) {
  return PortForUse(config.publisherPort, kDefaultPublisherPort);
}

}  // namespace quon
