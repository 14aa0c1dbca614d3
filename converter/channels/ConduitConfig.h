#pragma once
// The web-channel settings of the selected HotSync user and their file
// "qvconduit_config.dat" in the user's folder: key=value lines, each ended by
// a single LF. The five strings are written first, each only when set
// (qpaddress, qpusername, qppassword, mcpath, proxyaddress), then the twelve
// numbers, always, in decimal (linkdepth, maxsize, constraindomain,
// disallowimages, expandlater, enableconduit, colordepth, useqp,
// autodetectcolordepth, useproxy, proxyport, qpport). The HotSync conduit
// reads the same file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

namespace hotsync {
class InstallAide;
}

// The publisher host of a new record; it matters only once "Use QuonPublisher"
// is switched on.
inline constexpr std::string_view kDefaultPublisherHost = "quonpublisher.example.com";
inline constexpr int kDefaultProxyPort = 8080;
inline constexpr int kDefaultPublisherPort = 80;
// Files larger than this are treated as unreadable.
inline constexpr std::uintmax_t kMaxConduitConfigFileBytes = 16u << 20;

struct ConduitConfig {
  // nullopt: not set, no line in the file. An empty string (read from
  // "key=") is set and written back as "key=".
  std::optional<std::string> publisherAddress{std::string(kDefaultPublisherHost)};
  std::optional<std::string> publisherUserName;
  std::optional<std::string> publisherPassword;  // plain text, hence the file's mode 0600
  std::optional<std::string> memoryCardPath;
  std::optional<std::string> proxyAddress;
  std::int32_t linkdepth = 1;
  std::int32_t maxsize = 1024;  // KB, 0 = no limit
  std::int32_t constraindomain = 1;
  std::int32_t disallowimages = 0;
  std::int32_t expandLater = 0;
  std::int32_t proxyPort = kDefaultProxyPort;
  std::int32_t publisherPort = kDefaultPublisherPort;
  std::int32_t conduitEnabled = 1;
  std::int32_t colorDepth = 2;  // index of the Settings dialog's choice
  std::int32_t usePublisher = 0;
  std::int32_t autoDetectColorDepth = 137;
  std::int32_t useProxy = 0;
};

// A number as "%i" reads it: optional blanks and sign, then 0x hex,
// leading-0 octal or decimal, clamped to 32 bits; nullopt when the text does
// not start with a number.
std::optional<std::int32_t> ReadScanfInteger(std::string_view value);

// A record with the defaults above.
std::unique_ptr<ConduitConfig> ConduitConfig_New();
void ConduitConfig_Delete(std::unique_ptr<ConduitConfig> config);

// Setters: an empty text leaves the field unset.
void ConduitConfig_SetPublisherAddress(ConduitConfig& config, std::string_view text);
void ConduitConfig_SetPublisherUserName(ConduitConfig& config, std::string_view text);
void ConduitConfig_SetPublisherPassword(ConduitConfig& config, std::string_view text);
void ConduitConfig_SetMemoryCardPath(ConduitConfig& config, std::string_view text);
void ConduitConfig_SetProxyAddress(ConduitConfig& config, std::string_view text);

// The file's bytes for the record. A string value is cut at its first CR or
// LF: the rest would be read back as a line of its own.
std::string ConduitConfig_Format(const ConduitConfig& config);

// Sets the fields named in the file's bytes; the others keep their values.
// Key = the text before the first '=', value = the rest of the line (a CR
// before the LF dropped). Unknown keys, lines without '=' and numbers that do
// not start with digits change nothing; numbers read as "%i" does (0x hex,
// leading-0 octal) and clamp to 32 bits.
void ConduitConfig_Parse(ConduitConfig& config, std::string_view bytes);

// The file itself: written atomically with mode 0600 (0, or the errno; the
// old file then stays); read with a missing or unreadable file changing
// nothing (0, or the errno).
int ConduitConfig_WriteFile(const ConduitConfig& config, const std::filesystem::path& file);
int ConduitConfig_ReadFile(ConduitConfig& config, const std::filesystem::path& file);

// The same for the HotSync user with this id. Without such a user, or
// without a folder, nothing is read or written: a line goes to stderr and
// the result is ENOENT.
int ConduitConfig_Write(const ConduitConfig& config, const hotsync::InstallAide& aide, std::uint32_t userId);
int ConduitConfig_Read(ConduitConfig& config, const hotsync::InstallAide& aide, std::uint32_t userId);

// The colour-depth mask of the chosen index: 0 → 2, 1 → 10, 2 → 138,
// 3 → 32906, 4 → the automatic colour depth; any other index counts as 2.
int ConduitConfig_ColorDepthMask(const ConduitConfig& config);

// What a transfer uses: the proxy only when "Use Proxy" is on, the publisher
// only when "Use QuonPublisher" is on, and neither when its address is empty
// (nullopt: none); a port outside 1..65535 counts as its default.
std::optional<std::string> ConduitConfig_ProxyForUse(const ConduitConfig& config);
std::optional<std::string> ConduitConfig_PublisherForUse(const ConduitConfig& config);
int ConduitConfig_ProxyPortForUse(const ConduitConfig& config);
int ConduitConfig_PublisherPortForUse(const ConduitConfig& config);

}  // namespace quon
