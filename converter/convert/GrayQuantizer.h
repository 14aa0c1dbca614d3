#pragma once
// Colour reduction of gray pictures to the few levels of the gray modes,
// giving exactly the pixels ImageMagick 6's QuantizeImage gives (no
// dithering, gray colour space), in a fraction of its time.
//
// For a gray picture the library builds its colour tree to the full depth of
// eight levels, and its classification pays a square root at each level of
// each pixel, one pixel after the other: most of a gray-mode conversion's
// time. The same sums in the same order from a table of those roots, and the
// final mapping as one lookup per pixel, spread over the engine's workers,
// give the same levels. The library's steps are followed one for one (its
// order of additions, its pruning thresholds and their sort, its colour map
// order, its two-colour black-and-white rule): the stored images depend on
// every one of them. A test holds the two side by side.

#include <Magick++.h>

#include <cstddef>

#include "platform/threads/WorkerPool.h"

namespace quon {

// Reduces `image` to at most maxColours gray levels as the library's own
// quantisation would (dithering off, gray colour space, no error
// measurement), and returns true; the image is then colour-mapped like the
// library leaves it. Returns false, with the pixels untouched, for a picture
// this does not cover (alpha, a colour map, a pixel that is not gray,
// maxColours outside 2-256): the caller then lets the library do it. Throws the library's exceptions and std::bad_alloc.
bool QuantizeGrayLikeLibrary(Magick::Image& image, size_t maxColours, WorkerPool& workers);

}  // namespace quon
