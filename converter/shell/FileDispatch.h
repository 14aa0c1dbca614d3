#pragma once
// Routes a file named on the command line or dropped on the window to the
// page that accepts it: image, then video, then URL. Each is asked first as a
// test only and, when it accepts and the caller wants more than a test, the
// sheet switches to its page before that page acts.

#include <functional>

#include "converter/sheet/FileTarget.h"

namespace quon::shell {

class FileDispatcher {
 public:
  // video and url may be null while those pages do not exist.
  FileDispatcher(sheet::IFileTarget* image, sheet::IFileTarget* video, sheet::IFileTarget* url,
                 std::function<void(int page)> selectPage);

  // 0 when a page took the file, else the URL handler's refusal (or 5).
  int DispatchFile(const sheet::FileParts& file, bool testOnly);

 private:
  sheet::IFileTarget* image_;
  sheet::IFileTarget* video_;
  sheet::IFileTarget* url_;
  std::function<void(int)> selectPage_;
};

}  // namespace quon::shell
