#include "converter/shell/FileDispatch.h"

#include <filesystem>
#include <system_error>

namespace quon::shell {

FileParts SplitPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  FileParts parts;
  parts.path = absolute.string();
  const std::size_t slash = parts.path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  parts.folder = parts.path.substr(0, nameStart);
  const std::string fileName = parts.path.substr(nameStart);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) {
    parts.name = fileName;
  } else {
    parts.name = fileName.substr(0, dot);
    parts.extension = fileName.substr(dot);
  }
  return parts;
}

FileDispatcher::FileDispatcher(IFileTarget* image, IFileTarget* video, IFileTarget* url,
                               std::function<void(int)> selectPage)
    : image_(image), video_(video), url_(url), selectPage_(std::move(selectPage)) {}

int FileDispatcher::DispatchFile(const FileParts& file, bool testOnly) {
  if (image_ != nullptr && image_->TestFile(true, file) == 0) {
    if (!testOnly) {
      selectPage_(kImagePage);
      image_->TestFile(false, file);  // the engine reports its own load errors
    }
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
