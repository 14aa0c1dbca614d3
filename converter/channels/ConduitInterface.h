#pragma once
// The progress-window client: starts syncmeter, drives it with RANGE,
// POSITION and URL lines, and turns its Stop (or a lost connection) into a
// stop request for the transfer.
//
// Use around one transfer:
//   auto progress = ConduitInterface_Start();
//   if (!progress) { show "SyncMeter.exe is missing"; return; }
//   ConduitInterface_SendPosition(-1);
//   ... run the download queue with progress.get() as its callback context;
//       its callbacks read progress->stop and send lines ...
//   ConduitInterface_Stop(std::move(progress));
// One transfer at a time: the send functions go to the newest started client.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/syncmeter/syncmeter_protocol.h"

namespace quon {

struct ConduitOptions {
  // Empty: "syncmeter" beside this program, else on PATH.
  std::filesystem::path program;
  // How long syncmeter may take to say where it listens.
  std::chrono::milliseconds listeningWait = syncmeter::kListeningWait;
  // How long one line may wait for syncmeter to read; then the connection
  // counts as lost.
  std::chrono::milliseconds sendTimeout = syncmeter::kSendTimeout;
};

class ConduitConnection;

// The control block of one started client.
class ConduitControl {
 public:
  // 1 once the user pressed Stop or the connection was lost; never back to 0.
  std::atomic<std::uint8_t> stop{0};
  // Set by ConduitInterface_Stop to end the watcher.
  std::atomic<std::uint8_t> endRequest{0};
  // 1 from the start until the watcher ends.
  std::atomic<std::uint8_t> running{0};
  // The page's running position, shared by the queue's threads.
  std::atomic<int> position{0};
  // Whole lines the watcher has read from syncmeter: shows how far it has
  // caught up with the answers.
  std::atomic<std::uint32_t> linesRead{0};

  explicit ConduitControl(std::unique_ptr<ConduitConnection> connection);
  // Ends the connection, the watcher and the program as ConduitInterface_Stop does.
  ~ConduitControl();
  ConduitControl(const ConduitControl&) = delete;
  ConduitControl& operator=(const ConduitControl&) = delete;

  ConduitConnection& Connection() { return *connection_; }

 private:
  std::unique_ptr<ConduitConnection> connection_;
};

// Starts syncmeter and connects to it. Null when the program cannot be
// started (the page then shows "SyncMeter.exe is missing"). When it starts
// but never listens, cannot be reached or ends early, the block is returned
// and its watcher sets `stop` at once, as if the user had pressed Stop.
std::unique_ptr<ConduitControl> ConduitInterface_Start(const ConduitOptions& options = {});

// The converter's main window (an X window id; 0 for none, as without X) that
// every progress window started from now on is kept above. Safe from any
// thread; the window's id is read on the GUI thread.
void ConduitInterface_SetOwnerWindow(std::uint64_t window);

// Sends EXIT (unless the connection already ended), closes the connection,
// joins the watcher, waits for syncmeter to end (one that lingers beyond
// about 2 s is killed) and frees the block: its window is gone on return.
// Null is ignored.
void ConduitInterface_Stop(std::unique_ptr<ConduitControl> block);

// Each sends one line in one send; 0 when all of it went out, else -1 (and
// the connection counts as lost from then on). Safe from any thread.
int ConduitInterface_SendRange(int range);
int ConduitInterface_SendPosition(int position);
// CR, LF and NUL in `url` become blanks; beyond 9,993 characters it is cut.
int ConduitInterface_SendURL(std::string_view url);
// A URL line and its POSITION line together, so that the pairs of threads
// reporting at the same time never interleave. 0 when both went out.
int ConduitInterface_SendURLAndPosition(std::string_view url, int position);

}  // namespace quon
