#pragma once
// Resizing that gives exactly the pixels of ImageMagick 6's ScaleImage (the
// library's "scale": each output pixel the area-weighted mean of the input
// pixels under it), with the rows worked out side by side on the engine's
// workers instead of one after the other.
//
// The library walks the rows and columns with a running span, in doubles;
// which input rows and columns an output pixel takes, and with what
// weights, depend only on the two sizes. Those lists are worked out first by
// the same walk, then every output row is summed in the library's order
// from its own list. A test holds the two side by side.

#include <Magick++.h>

#include <cstddef>

#include "platform/threads/WorkerPool.h"

namespace quon {

// The image scaled to columns x rows as ScaleImage would make it, or null
// for what this does not cover (alpha, CMYK, the same size, a pixel cache
// that cannot be read): the caller then lets the library do it. Throws the
// library's exceptions and std::bad_alloc.
MagickCore::Image* ScaleLikeLibrary(const MagickCore::Image* image, size_t columns, size_t rows,
                                    WorkerPool& workers);

}  // namespace quon
