#include "platform/settings/SettingsStore.h"

#include <wx/fileconf.h>
#include <wx/log.h>

#include <cstdlib>
#include <system_error>

namespace quon {
namespace {

std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

wxString Key(std::string_view name) {
  return wxString::FromUTF8(name.data(), name.size());
}

}  // namespace

std::filesystem::path DefaultSettingsFile() {
  std::filesystem::path base;
  if (auto xdg = AbsoluteEnv("XDG_CONFIG_HOME")) {
    base = *xdg;
  } else if (auto home = AbsoluteEnv("HOME")) {
    base = *home / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "quonconverter" / "settings.ini";
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  // wxFileConfig only reads here; a missing file is an empty store.
  wxLogNull quiet;
  config_ = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString,
                                           wxString::FromUTF8(file_.string()), wxEmptyString,
                                           wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
  config_->SetUmask(0077);
}

SettingsStore::~SettingsStore() {
  // Unsaved changes are dropped on purpose: only Flush writes the file.
  config_->DisableAutoSave();
}

std::optional<uint32_t> SettingsStore::ReadDword(std::string_view name) const {
  wxString text;
  if (!config_->Read(Key(name), &text)) return std::nullopt;
  unsigned long long value = 0;
  if (text.empty() || !text.ToULongLong(&value) || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::string> SettingsStore::ReadString(std::string_view name) const {
  wxString text;
  if (!config_->Read(Key(name), &text)) return std::nullopt;
  return std::string(text.utf8_str());
}

void SettingsStore::WriteDword(std::string_view name, uint32_t value) {
  config_->Write(Key(name), wxString::Format("%u", value));
  dirty_ = true;
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
  config_->Write(Key(name), wxString::FromUTF8(value.data(), value.size()));
  dirty_ = true;
}

bool SettingsStore::Flush() {
  if (!dirty_) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return false;
  wxLogNull quiet;
  // wxFileConfig writes through wxTempFile: temporary file beside the target,
  // then rename, so a failed write leaves the old settings.
  if (!config_->Flush()) return false;
  dirty_ = false;
  return true;
}

}  // namespace quon
