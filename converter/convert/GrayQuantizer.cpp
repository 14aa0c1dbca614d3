#include "converter/convert/GrayQuantizer.h"

#include "converter/convert/ImageCacheView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quon {

namespace {

using MagickCore::PixelPacket;
using MagickCore::Quantum;

// The library's constants, as its headers define them for 16-bit quanta.
constexpr int kTreeDepth = 8;  // a gray picture always gets the full tree
constexpr double kQuantumRange = 65535.0;
constexpr double kQuantumScale = 1.0 / 65535.0;
constexpr double kEpsilon = 1.0e-12;
constexpr size_t kLevels = 65536;
static_assert(sizeof(Quantum) == 2, "16-bit quanta");

// The library's 8-bit value of a quantum; the tree's path is its bits.
inline unsigned EightBit(unsigned v) { return ((v + 128u) - ((v + 128u) >> 8)) >> 8; }

inline Quantum ClampToQuantum(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= kQuantumRange) return 65535;
  return Quantum(value + 0.5);
}

inline double PerceptibleReciprocal(double x) {
  const double sign = x < 0.0 ? -1.0 : 1.0;
  if (sign * x >= kEpsilon) return 1.0 / x;
  return sign / kEpsilon;
}

// The library's comparison for sorting quantisation errors, ties within
// its epsilon included: the threshold it picks depends on the sort.
extern "C" int CompareErrors(const void* a, const void* b) {
  const double p = *static_cast<const double*>(a);
  const double q = *static_cast<const double*>(b);
  if (p > q) return 1;
  if (std::fabs(q - p) <= kEpsilon) return 0;
  return -1;
}

// A node of the colour tree. Gray colours only ever take child 0 (the
// lower half of a node's cube) or child 7 (the upper half); the three
// channels' sums are equal, so one is kept.
struct Node {
  Node* parent = nullptr;
  Node* child[8] = {};
  std::uint64_t numberUnique = 0;
  double total = 0;
  double error = 0;
  size_t colorNumber = 0;
  int id = 0;
  int level = 0;
};

class Tree {
 public:
  Tree() {
    nodes_.reserve(2 << kTreeDepth);  // every node a gray picture can make
    root_ = NewNode(0, 0, nullptr);
    root_->parent = root_;
  }

  Node* Root() { return root_; }
  size_t colors = 0;

  Node* NewNode(int id, int level, Node* parent) {
    nodes_.emplace_back();
    Node* node = &nodes_.back();
    node->parent = parent;
    node->id = id;
    node->level = level;
    ++nodeCount_;
    return node;
  }

  void PruneChild(Node* node) {
    for (Node* child : node->child)
      if (child != nullptr) PruneChild(child);
    Node* parent = node->parent;
    parent->numberUnique += node->numberUnique;
    parent->total += node->total;
    parent->child[node->id] = nullptr;
    --nodeCount_;
  }

  void Reduce(Node* node) {
    for (Node* child : node->child)
      if (child != nullptr) Reduce(child);
    if (node->error <= pruningThreshold_) {
      PruneChild(node);
    } else {
      if (node->numberUnique > 0) ++colors;
      if (node->error < nextThreshold_) nextThreshold_ = node->error;
    }
  }

  size_t Flatten(const Node* node, size_t offset, double* errors) const {
    if (offset >= nodeCount_) return 0;
    errors[offset] = node->error;
    size_t n = 1;
    for (const Node* child : node->child)
      if (child != nullptr) n += Flatten(child, offset + n, errors);
    return n;
  }

  // Prunes until at most maxColours nodes hold pixels of their own.
  void ReduceColours(size_t maxColours) {
    nextThreshold_ = 0.0;
    if (colors > maxColours) {
      std::vector<double> errors(nodeCount_);
      Flatten(root_, 0, errors.data());
      std::qsort(errors.data(), errors.size(), sizeof(double), CompareErrors);
      const size_t keep = 110 * (maxColours + 1) / 100;
      if (nodeCount_ > keep) nextThreshold_ = errors[nodeCount_ - keep];
    }
    while (colors > maxColours) {
      pruningThreshold_ = nextThreshold_;
      nextThreshold_ = root_->error - 1;
      colors = 0;
      Reduce(root_);
    }
  }

  // The colour map: each node with pixels of its own, children first, its
  // mean level.
  void DefineColormap(Node* node, std::vector<Quantum>& colormap) const {
    for (Node* child : node->child)
      if (child != nullptr) DefineColormap(child, colormap);
    if (node->numberUnique != 0) {
      const double alpha = PerceptibleReciprocal(double(std::int64_t(node->numberUnique)));
      colormap.push_back(ClampToQuantum(alpha * kQuantumRange * node->total));
      node->colorNumber = colormap.size() - 1;
    }
  }

  // The colour-map entry the library assigns to level v.
  size_t Assign(unsigned v, const std::vector<Quantum>& colormap) const {
    const unsigned path = EightBit(v);
    const Node* node = root_;
    for (int index = kTreeDepth - 1; index > 0; --index) {
      const int id = (path >> index) & 1 ? 7 : 0;
      if (node->child[id] == nullptr) break;
      node = node->child[id];
    }
    Closest closest{double(v), 4.0 * (kQuantumRange + 1.0) * (kQuantumRange + 1.0) + 1.0, 0};
    closest.Search(node->parent, colormap);
    return closest.colorNumber;
  }

 private:
  struct Closest {
    double target;
    double distance;
    size_t colorNumber;

    // The library's test, channel by channel with its early ends; a tie
    // goes to the node met last.
    void Search(const Node* node, const std::vector<Quantum>& colormap) {
      for (const Node* child : node->child)
        if (child != nullptr) Search(child, colormap);
      if (node->numberUnique == 0) return;
      const double pixel = 1.0 * colormap[node->colorNumber] - 1.0 * target;
      double d = pixel * pixel;
      if (d > distance) return;
      d += pixel * pixel;
      if (d > distance) return;
      d += pixel * pixel;
      if (d <= distance) {
        distance = d;
        colorNumber = node->colorNumber;
      }
    }
  };

  std::vector<Node> nodes_;
  size_t nodeCount_ = 0;
  Node* root_;
  double pruningThreshold_ = 0;
  double nextThreshold_ = 0;
};

// sqrt of the library's distance from level v to the centre of its node at
// each tree level, worked out once per level value met.
class NodeDistances {
 public:
  // Only the rows of the levels met are ever written or read: a small
  // picture touches a few pages of the table, not all 4 MB.
  NodeDistances()
      : roots_(std::make_unique_for_overwrite<double[]>(kLevels * kTreeDepth)), known_(kLevels, 0) {}

  const double* For(unsigned v) {
    double* roots = &roots_[size_t{v} * kTreeDepth];
    if (!known_[v]) {
      known_[v] = 1;
      const unsigned path = EightBit(v);
      double bisect = (kQuantumRange + 1.0) / 2.0;
      double mid = kQuantumRange / 2.0;
      for (int level = 1; level <= kTreeDepth; ++level) {
        bisect *= 0.5;
        mid += (path >> (kTreeDepth - level)) & 1 ? bisect : -bisect;
        const double e = kQuantumScale * (double(v) - mid);
        // Red, green, blue, then the (zero) opacity, in the library's order.
        double distance = e * e + e * e;
        distance += e * e;
        distance += 0.0 * 0.0;
        roots[level - 1] = std::sqrt(distance);
      }
    }
    return roots;
  }

 private:
  std::unique_ptr<double[]> roots_;
  std::vector<std::uint8_t> known_;
};

// Builds the tree over every pixel, in the library's order: runs of equal
// pixels along each row, each run adding to every node on its path. False
// when a pixel is not gray or a row cannot be read. `seen` marks the levels.
bool Classify(MagickCore::Image* image, Tree& tree, std::vector<std::uint8_t>& seen) {
  NodeDistances distances;
  // The nodes on the path of each 8-bit value prefix, made as pixels need
  // them (nothing is pruned while classifying: a gray tree stays far below
  // the library's node limit, and its depth is the full depth).
  std::array<std::array<Node*, 256>, kTreeDepth + 1> path{};
  path[0][0] = tree.Root();
  Node* const root = tree.Root();
  const size_t width = image->columns;
  ImageCacheView view(static_cast<const MagickCore::Image*>(image));
  for (size_t y = 0; y < image->rows; ++y) {
    const PixelPacket* p = view.Row(y, width);
    if (p == nullptr) return false;
    for (size_t x = 0; x < width;) {
      const Quantum v = p[x].red;
      if (p[x].green != v || p[x].blue != v) return false;
      size_t count = 1;
      while (x + count < width && p[x + count].red == v && p[x + count].green == v &&
             p[x + count].blue == v)
        ++count;
      seen[v] = 1;
      const unsigned bits = EightBit(v);
      const double* roots = distances.For(v);
      Node* node = root;
      for (int level = 1; level <= kTreeDepth; ++level) {
        Node*& slot = path[level][bits >> (kTreeDepth - level)];
        if (slot == nullptr) {
          const int id = (bits >> (kTreeDepth - level)) & 1 ? 7 : 0;
          slot = tree.NewNode(id, level, node);
          node->child[id] = slot;
          if (level == kTreeDepth) ++tree.colors;
        }
        node = slot;
        node->error += double(count) * roots[level - 1];
        root->error += node->error;
      }
      node->numberUnique += count;
      node->total += double(count) * kQuantumScale * double(v);
      x += count;
    }
  }
  return true;
}

}  // namespace

bool QuantizeGrayLikeLibrary(Magick::Image& image, size_t maxColours, WorkerPool& workers) {
  if (maxColours < 2 || maxColours > 256) return false;
  image.modifyImage();
  MagickCore::Image* core = image.image();
  if (core->matte != MagickCore::MagickFalse || core->storage_class == MagickCore::PseudoClass)
    return false;
  // The library's own first step, with its own answer and side effects.
  std::unique_ptr<MagickCore::ExceptionInfo, decltype(&MagickCore::DestroyExceptionInfo)> exception(
      MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
  if (MagickCore::SetImageGray(core, exception.get()) == MagickCore::MagickFalse) return false;

  // However few levels the picture has, the library classifies and reduces
  // it all the same (a picture of one level comes out black in two colours).
  Tree tree;
  std::vector<std::uint8_t> seen(kLevels, 0);
  if (!Classify(core, tree, seen)) return false;
  if (tree.colors > maxColours) tree.ReduceColours(maxColours);
  std::vector<Quantum> colormap;
  tree.DefineColormap(tree.Root(), colormap);

  // Level -> colour-map entry, for the levels the picture has.
  std::vector<std::uint16_t> entry(kLevels, 0);
  for (size_t v = 0; v < kLevels; ++v)
    if (seen[v]) entry[v] = std::uint16_t(tree.Assign(unsigned(v), colormap));
  // Two colours in gray become pure black and white: the first entry white
  // when its luma is past half way or above the second's, the second the
  // other one. In float, as the library works it out.
  if (maxColours == 2) {
    auto luma = [](Quantum q) { return 0.212656f * q + 0.715158f * q + 0.072186f * q; };
    Quantum first = luma(colormap[0]) < 32767.5f ? 0 : 65535;
    if (colormap.size() > 1 && luma(colormap[0]) > luma(colormap[1])) first = 65535;
    colormap[0] = first;
    if (colormap.size() > 1) colormap[1] = Quantum(65535 - first);
  }

  if (MagickCore::AcquireImageColormap(core, colormap.size()) == MagickCore::MagickFalse)
    throw std::bad_alloc();
  for (size_t i = 0; i < colormap.size(); ++i) {
    PixelPacket& c = core->colormap[i];
    c.red = c.green = c.blue = colormap[i];
    c.opacity = 0;
  }
  // Each pixel's entry and level. Rows are independent, so blocks of rows go
  // to the workers when the pixels are in memory, each block through a view
  // of its own; the views are made here, where the first one also gives the
  // image pixels of its own if it still shares them.
  const size_t width = core->columns, rows = core->rows;
  std::vector<std::unique_ptr<ImageCacheView>> views;
  views.push_back(std::make_unique<ImageCacheView>(core));
  const bool inMemory = MagickCore::GetImagePixelCacheType(core) == MagickCore::MemoryCache;
  const size_t blocks = inMemory ? std::min<size_t>(rows, 4 * std::max(workers.Workers(), 1u)) : 1;
  while (views.size() < blocks) views.push_back(std::make_unique<ImageCacheView>(core));
  const bool written = RunInOrder(
      workers, blocks, blocks,
      [&](size_t b) {
        ImageCacheView& view = *views[b];
        for (size_t y = rows * b / blocks; y < rows * (b + 1) / blocks; ++y) {
          PixelPacket* q = view.RowToChange(y, width);
          MagickCore::IndexPacket* indexes = q != nullptr ? view.Indexes() : nullptr;
          if (q == nullptr || indexes == nullptr) return false;
          for (size_t x = 0; x < width; ++x) {
            const std::uint16_t index = entry[q[x].red];
            indexes[x] = index;
            q[x].red = q[x].green = q[x].blue = colormap[index];
          }
          if (!view.Sync()) return false;
        }
        return true;
      },
      [](size_t, bool ok) { return ok; });
  if (!written) throw Magick::ErrorCache("cannot write the image's pixels");
  return true;
}

}  // namespace quon
