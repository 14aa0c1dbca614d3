#pragma once
// The contents of the "Add URL" and "Settings" dialogs as text and check
// states, loaded from and stored into the configuration record, so that what
// the dialogs do with their fields is testable without windows.

#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/ConduitConfig.h"

namespace quon {

// What the digits-only fields of "Add URL" take.
inline constexpr unsigned kMaxLinkFollowDepth = 99;
inline constexpr unsigned kMaxSizeKBytes = 99999;

struct AddUrlFields {
  std::string linkDepth;  // "Link Follow Depth:"
  std::string maxSize;    // "Maximum Size (KBytes):"
  bool constrainDomain = false;  // "Don't follow links outside this domain"
  bool disallowImages = false;   // "Disallow Images"
  bool expandLater = false;      // "Expand the website later"
  bool expandLaterEnabled = false;
};

// The numbers in decimal (held within the fields' ranges), a box checked
// for a nonzero switch; "Expand the website later" only where it is allowed
// (not on the Memory Card tab), else disabled and unchecked.
AddUrlFields AddUrlForm_Load(const ConduitConfig& config, bool expandLaterAllowed);

// On any close, OK or Cancel: each number is its leading decimal digits
// (none: 0), held within its range; each switch 0 or 1.
void AddUrlForm_Store(const AddUrlFields& fields, ConduitConfig& config);

// The colour-depth choices, indices 0..4.
inline constexpr const char* kColorDepthChoices[] = {"2BPP (4 Gray Levels)", "4BPP (16 Gray Levels)",
                                                     "8BPP (256 Color)", "16BPP (65536 Color)",
                                                     "Auto-Detect"};
inline constexpr int kColorDepthChoiceCount = 5;

struct SettingsFields {
  bool usePublisher = false;      // "Use QuonPublisher"
  std::string publisherAddress;   // "QuonPublisher Address:"
  std::string publisherPort;
  bool useProxy = false;          // "Use Proxy"
  std::string proxyAddress;       // "Proxy Address:"
  std::string proxyPort;
  int colorDepth = 2;             // "Color Depth:"
  std::string userName;           // hidden
  std::string password;           // hidden
};

// Unset strings as empty fields, ports in decimal; a colour depth outside
// 0..4 shows as index 2.
SettingsFields SettingsForm_Load(const ConduitConfig& config);

// OK: the strings through the setters (empty: unset), each port read as
// "%i" ("080" is 0, "0x50" is 80) unless it is no number or outside
// 0..65535, the colour depth and both switches. Cancel stores nothing.
void SettingsForm_Store(const SettingsFields& fields, ConduitConfig& config);

// Removable drives for the "Memory Card Drive:" list: the mount points under
// /media, /run/media and /mnt in a /proc/self/mounts text.
std::vector<std::string> MemoryCardDrives(std::string_view mounts);

}  // namespace quon
