#include "converter/pdb/LzCompress.h"

namespace quon {

int LzCompress(const std::uint8_t*, std::uint8_t*, std::size_t, std::size_t, void*, bool) {
  return kLzInternalError;
}

}  // namespace quon
