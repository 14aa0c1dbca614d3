#pragma once
// The program's settings: one ini file per user, holding the same named values
// the desktop program has always kept ("Saved Image controls", ...). Reading
// never creates anything; Flush writes the whole file to a temporary file in
// the same folder and renames it over the old one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class wxFileConfig;

namespace quon {

inline constexpr char kSettingImageControls[] = "Saved Image controls";
inline constexpr char kSettingImageAutoInstallUser[] = "Saved Image auto install user";
inline constexpr char kSettingVideoControls[] = "Saved Video controls";
inline constexpr char kSettingVideoAutoInstallUser[] = "Saved Video auto install user";
inline constexpr char kSettingVideoWarnings[] = "Saved Video warnings";
inline constexpr char kSettingHotSyncPath[] = "HotSync Path";

// ${XDG_CONFIG_HOME:-~/.config}/quonconverter/settings.ini. An empty or
// relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
std::filesystem::path DefaultSettingsFile();

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file = DefaultSettingsFile());
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A 32-bit value; nullopt when absent or not a number in 0..4294967295.
  std::optional<uint32_t> ReadDword(std::string_view name) const;
  // A text value (UTF-8); nullopt when absent.
  std::optional<std::string> ReadString(std::string_view name) const;

  void WriteDword(std::string_view name, uint32_t value);
  void WriteString(std::string_view name, std::string_view value);

  // Writes pending changes atomically, creating the folder when needed.
  // True when nothing was pending or the new file is in place.
  bool Flush();

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  std::unique_ptr<wxFileConfig> config_;
  bool dirty_ = false;
};

}  // namespace quon
