#pragma once
// Pieces of the response thread's conversion that are pure functions of the
// fetched bytes (ConvertForAnswer itself is declared in FetchEngine.h).

#include <cstdint>
#include <optional>
#include <span>

#include "converter/server/ServerContentKind.h"

namespace quon {

// A ready-made handheld database recognised by its header: "vIMGView" at 60
// (image), "WebAView" (web archive), or "Quon Video" one byte past the first
// record's offset (video). Only chunks over 86 bytes (a database header and
// one record entry) are examined.
std::optional<ServerContentKind> DatabaseKindBySignature(std::span<const std::uint8_t> chunk);

}  // namespace quon
