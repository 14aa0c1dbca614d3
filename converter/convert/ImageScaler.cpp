#include "converter/convert/ImageScaler.h"

#include "converter/convert/ImageCacheView.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace quon {

namespace {

using MagickCore::PixelPacket;
using MagickCore::Quantum;

// One input row or column taken into an output one, with its weight.
struct Term {
  size_t source;
  double weight;
};

// The terms of each output row or column, in the library's order of
// addition: output k sums terms [begin[k], begin[k + 1]).
struct Plan {
  std::vector<Term> terms;
  std::vector<size_t> begin;
};

// The library's row walk. Each output row sums, from zero, its full rows
// (weight scale) and then the row it ends in (weight span); a row can be
// shared by two output rows, and past the last input row the last one is
// used again.
std::optional<Plan> PlanRows(size_t inRows, size_t outRows) {
  Plan plan;
  const double ratio = double(outRows) / double(inRows);
  double scale = ratio, span = 1.0;
  bool nextRow = true;
  size_t read = 0;
  std::optional<size_t> current;
  auto readRow = [&] {
    if (nextRow && read < inRows) current = read++;
  };
  for (size_t y = 0; y < outRows; ++y) {
    plan.begin.push_back(plan.terms.size());
    while (scale < span) {
      readRow();
      if (!current) return std::nullopt;
      plan.terms.push_back({*current, scale});
      span -= scale;
      scale = ratio;
      nextRow = true;
    }
    if (nextRow && read < inRows) {
      current = read++;
      nextRow = false;
    }
    if (!current) return std::nullopt;
    plan.terms.push_back({*current, span});
    scale -= span;
    if (scale <= 0) {
      scale = ratio;
      nextRow = true;
    }
    span = 1.0;
  }
  plan.begin.push_back(plan.terms.size());
  return plan;
}

// The library's column walk, the same for every row. Nothing when it would
// leave an output column unset or write past the last one.
std::optional<Plan> PlanColumns(size_t inColumns, size_t outColumns) {
  std::vector<std::optional<std::vector<Term>>> columns(outColumns);
  std::vector<Term> pixel;
  bool nextColumn = false;
  double span = 1.0;
  size_t t = 0;
  for (size_t x = 0; x < inColumns; ++x) {
    double scale = double(outColumns) / double(inColumns);
    while (scale >= span) {
      if (nextColumn) {
        pixel.clear();
        ++t;
      }
      pixel.push_back({x, span});
      if (t >= outColumns) return std::nullopt;
      columns[t] = pixel;
      scale -= span;
      span = 1.0;
      nextColumn = true;
    }
    if (scale > 0) {
      if (nextColumn) {
        pixel.clear();
        nextColumn = false;
        ++t;
      }
      pixel.push_back({x, scale});
      span -= scale;
    }
  }
  if (span > 0) pixel.push_back({inColumns - 1, span});
  if (!nextColumn && t < outColumns) columns[t] = pixel;

  Plan plan;
  for (const auto& column : columns) {
    if (!column) return std::nullopt;
    plan.begin.push_back(plan.terms.size());
    plan.terms.insert(plan.terms.end(), column->begin(), column->end());
  }
  plan.begin.push_back(plan.terms.size());
  return plan;
}

inline Quantum ClampToQuantum(double value) {
  if (value <= 0.0) return 0;
  if (value >= 65535.0) return 65535;
  return Quantum(value + 0.5);
}

struct Channels {
  double red, green, blue;
};

// Output rows [first, last): each input row's values weighted and summed in
// the library's order, then the columns likewise.
bool ScaleRows(size_t first, size_t last, const Plan& rows, const std::optional<Plan>& columns,
               size_t inColumns, size_t outColumns, ImageCacheView& in, ImageCacheView& out) {
  std::vector<Channels> scanline(inColumns);
  for (size_t y = first; y < last; ++y) {
    for (size_t k = rows.begin[y]; k < rows.begin[y + 1]; ++k) {
      const PixelPacket* p = in.Row(rows.terms[k].source, inColumns);
      if (p == nullptr) return false;
      const double w = rows.terms[k].weight;
      if (k == rows.begin[y]) {
        for (size_t x = 0; x < inColumns; ++x)
          scanline[x] = {0.0 + w * double(p[x].red), 0.0 + w * double(p[x].green), 0.0 + w * double(p[x].blue)};
      } else {
        for (size_t x = 0; x < inColumns; ++x) {
          scanline[x].red += w * double(p[x].red);
          scanline[x].green += w * double(p[x].green);
          scanline[x].blue += w * double(p[x].blue);
        }
      }
    }
    PixelPacket* q = out.NewRow(y, outColumns);
    if (q == nullptr) return false;
    for (size_t x = 0; x < outColumns; ++x) {
      Channels sum{0.0, 0.0, 0.0};
      if (!columns) {
        sum = scanline[x];  // the width stays
      } else {
        for (size_t k = columns->begin[x]; k < columns->begin[x + 1]; ++k) {
          const Term& term = columns->terms[k];
          sum.red += term.weight * scanline[term.source].red;
          sum.green += term.weight * scanline[term.source].green;
          sum.blue += term.weight * scanline[term.source].blue;
        }
      }
      q[x].red = ClampToQuantum(sum.red);
      q[x].green = ClampToQuantum(sum.green);
      q[x].blue = ClampToQuantum(sum.blue);
      q[x].opacity = 0;
    }
    if (!out.Sync()) return false;
  }
  return true;
}

// A row plan of the input rows themselves: the library copies each row when
// the height stays.
Plan SameRows(size_t count) {
  Plan plan;
  for (size_t y = 0; y < count; ++y) {
    plan.begin.push_back(y);
    plan.terms.push_back({y, 1.0});
  }
  plan.begin.push_back(count);
  return plan;
}

}  // namespace

MagickCore::Image* ScaleLikeLibrary(const MagickCore::Image* image, size_t columns, size_t rows,
                                    WorkerPool& workers) {
  if (columns == 0 || rows == 0 || (columns == image->columns && rows == image->rows)) return nullptr;
  if (image->matte != MagickCore::MagickFalse || image->colorspace == MagickCore::CMYKColorspace)
    return nullptr;
  const size_t inColumns = image->columns, inRows = image->rows;
  const std::optional<Plan> rowPlan = rows == inRows ? SameRows(rows) : PlanRows(inRows, rows);
  std::optional<Plan> columnPlan;
  if (columns != inColumns) {
    columnPlan = PlanColumns(inColumns, columns);
    if (!columnPlan) return nullptr;
  }
  if (!rowPlan) return nullptr;

  std::unique_ptr<MagickCore::ExceptionInfo, decltype(&MagickCore::DestroyExceptionInfo)> exception(
      MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
  // Made as the library makes it: a clone of the attributes, direct colour.
  std::unique_ptr<MagickCore::Image, decltype(&MagickCore::DestroyImage)> scaled(
      MagickCore::CloneImage(image, columns, rows, MagickCore::MagickTrue, exception.get()),
      MagickCore::DestroyImage);
  if (!scaled) throw Magick::ErrorResourceLimit("cannot make the scaled image");
  if (MagickCore::SetImageStorageClass(scaled.get(), MagickCore::DirectClass) == MagickCore::MagickFalse)
    throw Magick::ErrorResourceLimit("cannot make the scaled image");

  // Blocks of output rows, each through views of its own, made here.
  const bool inMemory = MagickCore::GetImagePixelCacheType(image) == MagickCore::MemoryCache &&
                        MagickCore::GetImagePixelCacheType(scaled.get()) == MagickCore::MemoryCache;
  const size_t blocks = inMemory ? std::min<size_t>(rows, 4 * std::max(workers.Workers(), 1u)) : 1;
  std::vector<std::unique_ptr<ImageCacheView>> inViews, outViews;
  for (size_t b = 0; b < blocks; ++b) {
    inViews.push_back(std::make_unique<ImageCacheView>(image));
    outViews.push_back(std::make_unique<ImageCacheView>(scaled.get()));
  }
  const bool done = RunInOrder(
      workers, blocks, blocks,
      [&](size_t b) {
        return ScaleRows(rows * b / blocks, rows * (b + 1) / blocks, *rowPlan, columnPlan, inColumns, columns,
                         *inViews[b], *outViews[b]);
      },
      [](size_t, bool ok) { return ok; });
  outViews.clear();
  inViews.clear();
  if (!done) return nullptr;
  scaled->type = image->type;
  return scaled.release();
}

}  // namespace quon
