#pragma once
// A file named on the command line or dropped on the window, as the pages
// see it: its parts, the page each kind of file belongs to, and the test each
// page's engine answers before the application hands it the file.

#include <functional>
#include <string>

namespace quon::sheet {

inline constexpr int kImagePage = 0;
inline constexpr int kVideoPage = 1;
inline constexpr int kUrlPage = 2;
// The refusal when no page takes the file.
inline constexpr int kFileRefused = 5;

// A path and its parts. Linux has no drive: it stays "". The extension runs
// from the last '.' of the file name, dot included ("" without one).
struct FileParts {
  std::string path;       // absolute
  std::string drive;
  std::string folder;     // with its trailing '/'
  std::string name;       // file name without the extension
  std::string extension;  // ".jpg"
};

FileParts SplitPath(const std::string& path);

// A page's engine as the dispatcher sees it: 0 when it takes the file. With
// testOnly false it also acts (loads or opens the file, fills the address).
class IFileTarget {
 public:
  virtual ~IFileTarget() = default;
  virtual int TestFile(bool testOnly, const FileParts& file) = 0;
};

// A page's engine that knows nothing of the sheet, as the dispatcher sees it:
// its TestFile(testOnly, path, name, extension) answers for the file.
template <typename Engine>
class EngineFileTarget final : public IFileTarget {
 public:
  explicit EngineFileTarget(Engine& engine) : engine_(engine) {}
  int TestFile(bool testOnly, const FileParts& file) override {
    return engine_.TestFile(testOnly, file.path, file.name, file.extension);
  }

 private:
  Engine& engine_;
};

// The application's file dispatch as the sheet reaches it: 0 when a page
// took the file, else that page's refusal (or kFileRefused).
using FileDispatchCall = std::function<int(const FileParts& file, bool testOnly)>;

}  // namespace quon::sheet
