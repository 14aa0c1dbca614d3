#pragma once
// The video engine as the file dispatcher sees it: a dropped file or one named
// on the command line is a video when a started reader has its extension.

#include "converter/sheet/FileTarget.h"
#include "converter/video/engine/VideoEngine.h"

class CVideoFileTarget : public quon::shell::IFileTarget {
 public:
  explicit CVideoFileTarget(quon::video::CVideoEngine& engine) : engine_(engine) {}
  int TestFile(bool testOnly, const quon::shell::FileParts& file) override {
    return engine_.TestFile(testOnly, file.path, file.name, file.extension);
  }

 private:
  quon::video::CVideoEngine& engine_;
};
