#pragma once
// Fetched images become handheld image databases for the asking viewer. The
// cache of converted images (folder CVCache of the server folder) is used
// only while the HTTP cache is on, which the converter never switches on.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "converter/server/ServerRequest.h"

namespace quon {

// h = (3h + c) mod 1999999973 over the bytes taken as signed 8-bit values,
// 3h + c wrapping in 32 bits; null and "" give 0.
std::uint32_t ImageCache_hash(const char* address);

// 2 (LZ) for viewers 5.2 and later, else 1 (run-length).
int ImageCache_compression(double viewerVersion);
// The colour mode the viewer's depth mask asks for (0, 1, 2, 3, or 5 for a
// viewer after 5.3 that takes 16-bit colour).
int ImageCache_colourMode(std::int32_t colourDepthMask, double viewerVersion);
// "<hash>#<mode>#<1 for 5.2 and later, else 0>".
std::string ImageCache_fileName(std::uint32_t hash, int mode, double viewerVersion);
// The one cache folder.
std::filesystem::path ImageCache_folder();
// The database's name: the last segment of the address's path (a trailing
// '/' kept when it is the only one), cut at its first '.'; "image" for an
// empty path.
std::string ImageCache_imageName(std::string_view address);

// Replaces the record's image bytes by the database; kind 0 on success, an
// empty output on failure ("image conversion error"). cacheOn: look the
// result up (for a 304) and store it in the cache folder.
void ImageCache_convert(ServerRequest& request, bool cacheOn);

}  // namespace quon
