#pragma once
// Routes a file named on the command line or dropped on the window to the
// page that accepts it: image, then video, then URL. Each is asked first as a
// test only and, when it accepts and the caller wants more than a test, the
// sheet switches to its page before that page acts.

#include <functional>
#include <string>

namespace quon::shell {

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

class FileDispatcher {
 public:
  // video and url may be null while those pages do not exist.
  FileDispatcher(IFileTarget* image, IFileTarget* video, IFileTarget* url,
                 std::function<void(int page)> selectPage);

  // 0 when a page took the file, else the URL handler's refusal (or 5).
  int DispatchFile(const FileParts& file, bool testOnly);

 private:
  IFileTarget* image_;
  IFileTarget* video_;
  IFileTarget* url_;
  std::function<void(int)> selectPage_;
};

}  // namespace quon::shell
