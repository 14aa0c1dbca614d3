/*
 * Turns a fetched image in the request output into an image database and caches converted results
 * in files. Each file name comes from the address hash, the colour mode and the viewer version.
 * ImageCache_convert serves a 304 from a cached file whose stored address matches. Otherwise it
 * purges this hash's files, converts through ImageEngine and stores the result. Each file holds
 * the address, a zero byte, then the database. One mutex serializes every cache read, purge and
 * write.
 */
#include "converter/server/ImageCache.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "converter/convert/ImageEngine.h"
#include "converter/server/ServerLog.h"
#include "converter/web/Url.h"
#include "platform/fs/AtomicFile.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

std::mutex& CacheLock() {
  // A function-local static, so the mutex exists on first use and is shared by every caller.
  static std::mutex lock;
  return lock;
}

// The cached database for this address, when the file holds it.
bool LookUp(const std::filesystem::path& file, const std::string& address, std::vector<std::uint8_t>& out) {
  const std::lock_guard<std::mutex> guard(CacheLock());
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t prefix = address.size() + 1;
  // The stored address must match in full and be followed by its zero byte. Two addresses with the
  // same hash therefore share a file name but do not answer for each other.
  if (bytes.size() < prefix || !std::equal(address.begin(), address.end(), bytes.begin()) || bytes[address.size()] != 0) {
    return false;
  }
  out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(prefix), bytes.end());
  return true;
}

void Purge(const std::filesystem::path& folder, std::uint32_t hash) {
  const std::lock_guard<std::mutex> guard(CacheLock());
  const std::string prefix = std::to_string(hash) + "#";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Every file for this hash goes, whatever its mode or version suffix.
    if (name.starts_with(prefix) && std::filesystem::remove(entry.path(), ec)) {
      log::ConsoleF("%s deleted\n", entry.path().c_str());
    }
  }
}

void Store(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& address,
           const std::vector<std::uint8_t>& database) {
  const std::lock_guard<std::mutex> guard(CacheLock());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  fs::AtomicFileWriter writer;
  if (!writer.Open(file)) return;  // an unwritable cache is skipped
  const auto* head = reinterpret_cast<const std::uint8_t*>(address.c_str());
  // size() + 1 includes the terminating zero from c_str. Commit is reached only after both writes
  // succeed.
  if (writer.Write({head, address.size() + 1}) && writer.Write(database)) (void)writer.Commit();
}

}  // namespace

std::uint32_t ImageCache_hash(const char* address) {
  if (address == nullptr) return 0;
  std::uint32_t h = 0;
  for (const char* p = address; *p != '\0'; ++p) {
    // Bytes act as signed 8-bit values, so a byte of 128 or more adds a value near 2^32. For "ab":
    // h = 97, then (3 * 97 + 98) mod 1999999973 = 389.
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    h = (3u * h + c) % 1999999973u;
  }
  return h;
}

int ImageCache_compression(double viewerVersion) { return viewerVersion >= 5.2 ? 2 : 1; }

int ImageCache_colourMode(std::int32_t mask, double viewerVersion) {
  // For example, mask 0x8080 gives 3, and 5 only when the viewer version is above 5.3; version 5.3
  // itself stays at 3.
  int mode = mask >= 128 ? 3 : mask >= 8 ? 2 : mask >= 2 ? 1 : 0;
  if (viewerVersion > 5.3 && mask >= 0x8000) mode = 5;
  return mode;
}

std::string ImageCache_fileName(std::uint32_t hash, int mode, double viewerVersion) {
  // For example, hash 389, mode 2 and version 5.2 give "389#2#1".
  return std::to_string(hash) + "#" + std::to_string(mode) + "#" + (viewerVersion >= 5.2 ? "1" : "0");
}

std::filesystem::path ImageCache_folder() {
  const std::filesystem::path server = ServerFolder();
  // With no server folder the result is empty, which turns caching off in ImageCache_convert.
  return server.empty() ? server : server / "CVCache";
}

std::string ImageCache_imageName(std::string_view address) {
  std::string name = url::Parse(address, "", url::kPath);
  if (name.empty()) return "image";
  if (name.size() >= 2) {
    // The search starts before the last character, so a trailing '/' stays. "/pics/logo.gif"
    // becomes "logo.gif", then "logo"; "/pics/" becomes "pics/".
    const std::size_t slash = name.rfind('/', name.size() - 2);
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

void ImageCache_convert(ServerRequest& request, bool cacheOn) {
  const int compression = ImageCache_compression(request.viewerVersion);
  const int mode = ImageCache_colourMode(request.colourDepthMask, request.viewerVersion);
  const std::uint32_t hash = ImageCache_hash(request.address.c_str());
  const std::filesystem::path folder = ImageCache_folder();
  const std::filesystem::path file =
      folder.empty() ? folder : folder / ImageCache_fileName(hash, mode, request.viewerVersion);
  const std::string name = ImageCache_imageName(request.address);

  if (cacheOn && !folder.empty()) {
    std::vector<std::uint8_t> cached;
    // Only a 304 consults the cache. A 304 without a matching file falls through to converting the
    // output as it is.
    if (request.status == 304 && LookUp(file, request.address, cached)) {
      log::Console("Cache hit in Image Cache\n");
      request.output.swap(cached);
      request.contentKind = ServerContentKind::kImageDatabase;
      return;
    }
    // A fresh response discards every cached conversion of this address's hash before the new one
    // is stored.
    if (request.status != 304) Purge(folder, hash);
  }

  log::Console("call conversion stuff\n");
  ImageSlot image;
  DatabaseBuffer database;
  int result = ImageEngine_loadFromBlob(request.output.data(), request.output.size(), &image);
  if (result == kImageOk) {
    result = ImageEngine_convertToDatabase(image.get(), name.c_str(), mode, compression, 0, 0, nullptr, {}, &database);
    ImageEngine_freeImage(&image);
  }
  // A failed load, a failed conversion or an empty database all leave the record with an empty
  // output.
  if (result != kImageOk || database.empty()) {
    log::Console("image conversion error\n");
    request.output.clear();
    return;
  }
  if (cacheOn && !folder.empty()) Store(folder, file, request.address, database);
  request.output.swap(database);
  request.contentKind = ServerContentKind::kImageDatabase;
}

}  // namespace quon
