/*
 * Implements the fakes declared in JobTestSupport.h. RecordingPage::RunUntilIdle pumps calls the
 * engine posts until the conversion has ended. ScriptedOps either hands the work to the real
 * ImageOperations or plays a scripted conversion. MakeImage and ReadFile create and read test
 * files.
 */
#include "JobTestSupport.h"


#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace quon::convert::testing {

// Each pass takes the lock, returns true once nothing is queued and the engine is not running, or
// else waits for a post until the shared 10-second deadline (false on timeout).
bool RecordingPage::RunUntilIdle(const CImageEngine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::function<void()> call;
    {
      std::unique_lock lock(mutex);
      if (queue.empty() && !engine.IsRunning()) return true;
      if (!posted.wait_until(lock, deadline, [this] { return !queue.empty(); })) return false;
      call = std::move(queue.front());
      queue.pop_front();
    }
    // The call runs outside the lock, so it can post further calls without blocking on the mutex.
    call();
  }
}

int ScriptedOps::Convert(CImageWrapper* image, const std::string& name, int mode, int compression,
                         uint32_t serial, const char* note, const ImageProgress& progress,
                         DatabaseBuffer* database) {
  // A negative status sends the call to the real conversion.
  if (convertStatus < 0) {
    return ImageOperations::Convert(image, name, mode, compression, serial, note, progress, database);
  }
  // Order of the script: the hook, then five progress reports, then the clock is moved on, then
  // the status; on 0 the database holds the four bytes "PDB!".
  if (duringConvert) duringConvert();
  for (int p : {25, 50, 50, 75, 100}) progress(p);
  if (clock) *clock += takes.count();
  if (convertStatus != 0) return convertStatus;
  database->assign({'P', 'D', 'B', '!'});
  return 0;
}

bool ScriptedOps::WriteAll(fs::AtomicFileWriter& file, const uint8_t* data, std::size_t size) {
  if (failWrite) return false;
  return ImageOperations::WriteAll(file, data, size);
}

// The path is wrapped in single quotes for the shell; true only when convert exits with 0.
bool MakeImage(const std::filesystem::path& file, const std::string& convertArgs) {
  const std::string command = "convert " + convertArgs + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

std::string ReadFile(const std::filesystem::path& file) {
  // If the file cannot be opened the iterators meet at once and the result is an empty string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quon::convert::testing
