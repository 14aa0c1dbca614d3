/*
 * Keeps settings in an in-memory wxFileConfig that is loaded from an ini file once, at
 * construction. Reads and writes touch only that object, and each write sets a dirty flag. Flush
 * saves the whole config to memory and replaces the file through an atomic writer, clearing the
 * flag only on success. The file's place comes from XDG_CONFIG_HOME, then HOME, then the temporary
 * folder.
 */
#include "platform/settings/SettingsStore.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/fs/AtomicFile.h"

namespace quon {
namespace {

std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all count as absent, so the caller tries its next fallback.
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
  // The store is parsed from memory and written by Flush alone, so wx never
  // touches the file (or needs an application object to find folders).
  std::string text;
  std::ifstream in(file_, std::ios::binary);
  // A missing or unreadable file leaves the text empty, which gives an empty config.
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Silences wx's log messages while parsing.
  wxLogNull quiet;
  wxMemoryInputStream stream(text.data(), text.size());
  config_ = std::make_unique<wxFileConfig>(stream, wxConvUTF8);
}

SettingsStore::~SettingsStore() = default;

std::optional<uint32_t> SettingsStore::ReadDword(std::string_view name) const {
  wxString text;
  if (!config_->Read(Key(name), &text)) return std::nullopt;
  unsigned long long value = 0;
  // Values that need more than 32 bits are refused, e.g. "4294967296".
  if (text.empty() || !text.ToULongLong(&value) || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::string> SettingsStore::ReadString(std::string_view name) const {
  wxString text;
  if (!config_->Read(Key(name), &text)) return std::nullopt;
  return std::string(text.utf8_str());
}

void SettingsStore::WriteDword(std::string_view name, uint32_t value) {
  // Stored in plain decimal, the form ReadDword reads back.
  config_->Write(Key(name), wxString::Format("%u", value));
  dirty_ = true;
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
  config_->Write(Key(name), wxString::FromUTF8(value.data(), value.size()));
  dirty_ = true;
}

bool SettingsStore::Flush() {
  // Nothing written since the last successful Flush means no disk access at all.
  if (!dirty_) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return false;
  wxLogNull quiet;
  wxMemoryOutputStream stream;
  if (!config_->Save(stream, wxConvUTF8)) return false;
  std::vector<uint8_t> bytes(stream.GetSize());
  stream.CopyTo(bytes.data(), bytes.size());

  // Replaced whole or not at all: a failed save leaves the old settings.
  fs::AtomicFileWriter out;
  // Mode 0600 leaves the file readable by its owner only.
  if (!out.Open(file_) || !out.SetMode(0600) || !out.Write(bytes) || !out.Commit()) return false;
  // The flag is cleared only here, so a failed Flush writes everything again next time.
  dirty_ = false;
  return true;
}

}  // namespace quon
