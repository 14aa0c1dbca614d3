#pragma once
// A cache view of a library image with its own exception record, for one
// pass over its rows. Passes that run side by side each take a view of
// their own: the library keeps a view's row buffer per view.

#include <Magick++.h>

#include <cstddef>

namespace quon {

class ImageCacheView {
 public:
  // A view for reading.
  explicit ImageCacheView(const MagickCore::Image* image)
      : exception_(MagickCore::AcquireExceptionInfo()),
        view_(MagickCore::AcquireVirtualCacheView(image, exception_)) {}
  // A view for writing: the image gets pixels of its own first, if it still
  // shares them.
  explicit ImageCacheView(MagickCore::Image* image)
      : exception_(MagickCore::AcquireExceptionInfo()),
        view_(MagickCore::AcquireAuthenticCacheView(image, exception_)) {}
  ~ImageCacheView() {
    MagickCore::DestroyCacheView(view_);
    MagickCore::DestroyExceptionInfo(exception_);
  }
  ImageCacheView(const ImageCacheView&) = delete;
  ImageCacheView& operator=(const ImageCacheView&) = delete;

  // Row y, `width` pixels from the left; null when the library fails.
  const MagickCore::PixelPacket* Row(size_t y, size_t width) {
    return MagickCore::GetCacheViewVirtualPixels(view_, 0, ssize_t(y), width, 1, exception_);
  }
  // Row y to change (a writing view), or to fill whole (NewRow).
  MagickCore::PixelPacket* RowToChange(size_t y, size_t width) {
    return MagickCore::GetCacheViewAuthenticPixels(view_, 0, ssize_t(y), width, 1, exception_);
  }
  MagickCore::PixelPacket* NewRow(size_t y, size_t width) {
    return MagickCore::QueueCacheViewAuthenticPixels(view_, 0, ssize_t(y), width, 1, exception_);
  }
  // The colour-map indices of the row just taken to change.
  MagickCore::IndexPacket* Indexes() { return MagickCore::GetCacheViewAuthenticIndexQueue(view_); }
  // Stores the row taken to change; false when the library fails.
  bool Sync() { return MagickCore::SyncCacheViewAuthenticPixels(view_, exception_) != MagickCore::MagickFalse; }

 private:
  MagickCore::ExceptionInfo* exception_;
  MagickCore::CacheView* view_;
};

}  // namespace quon
