/*
 * Asks the image, video and URL targets in that order whether they take a file, each first by a
 * test-only call; the first to accept wins and, unless only a test is wanted, has its page
 * selected and then gets the file.
 */
#include "converter/shell/FileDispatch.h"

namespace quon::shell {

using namespace sheet;

FileDispatcher::FileDispatcher(IFileTarget* image, IFileTarget* video, IFileTarget* url,
                               std::function<void(int)> selectPage)
    : image_(image), video_(video), url_(url), selectPage_(std::move(selectPage)) {}

int FileDispatcher::DispatchFile(const FileParts& file, bool testOnly) {
  if (image_ != nullptr && image_->TestFile(true, file) == 0) {
    if (!testOnly) {
      selectPage_(kImagePage);
      image_->TestFile(false, file);  // the engine reports its own load errors
    }
    // An accepted image yields 0 whatever its load then returns.
    return 0;
  }
  if (video_ != nullptr && video_->TestFile(true, file) == 0) {
    if (testOnly) return 0;
    selectPage_(kVideoPage);
    return video_->TestFile(false, file);
  }
  if (url_ == nullptr) return kFileRefused;
  const int refusal = url_->TestFile(true, file);
  if (refusal != 0 || testOnly) return refusal;
  selectPage_(kUrlPage);
  return url_->TestFile(false, file);
}

}  // namespace quon::shell
