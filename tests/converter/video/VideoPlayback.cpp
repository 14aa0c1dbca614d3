/*
 * Replays an encoder's database the way the viewer would and checks each record against what the
 * encoder held when it wrote that record. PlayAndCheck writes the database to a fresh scratch
 * file, parses it with ParsePdb, checks the 22-byte header record and an optional palette record,
 * then feeds every later record to a ViewerModel. After each record it finds the observer snapshot
 * taken once that record was written and compares the viewer's screen with that snapshot's
 * reference or current frame. It also fills PlayedVideo with record counts, block sizes and the
 * largest payload for the caller to inspect.
 */
#include "VideoPlayback.h"

#include <cstdint>
#include <cstring>

#include "ClipFiles.h"
#include "converter/video/AdaptivePalette.h"

namespace quon::video::test {

// Reads a big-endian count from header bytes 14 to 17, with no bounds check, so the vector must
// hold at least 18 bytes.
std::uint32_t HeaderFrameCount(const std::vector<std::uint8_t>& h) {
  return std::uint32_t(h[14]) << 24 | std::uint32_t(h[15]) << 16 | std::uint32_t(h[16]) << 8 | h[17];
}
// Reads a big-endian duration from bytes 18-19; every frame and refresh record's own duration must
// equal it.
std::uint16_t HeaderDuration(const std::vector<std::uint8_t>& h) { return std::uint16_t(h[18] << 8 | h[19]); }

::testing::AssertionResult PlayAndCheck(const CVideoEncoder& encoder, const RecordingObserver& observer,
                                        int mode, PlayedVideo* played) {
  using ::testing::AssertionFailure;
  if (encoder.GetDatabase() == nullptr) return AssertionFailure() << "no database";
  // The counter gives each call its own scratch folder, so repeated calls in one test process
  // write to different files.
  static int serial = 0;
  played->file = ScratchDir("play" + std::to_string(++serial)) / "video.pdb";
  if (const int r = encoder.GetDatabase()->WriteToFile(played->file); r != 0)
    return AssertionFailure() << "WriteToFile gave " << r;
  if (!ParsePdb(ReadFileBytes(played->file), &played->pdb)) return AssertionFailure() << "the .pdb does not parse";
  const PdbFile& pdb = played->pdb;
  if (pdb.type != 0x4E566964 || pdb.creator != 0x56696577) return AssertionFailure() << "type or creator";
  if (pdb.records.empty()) return AssertionFailure() << "no records";

  played->header = pdb.records[0];
  const auto& h = played->header;
  if (h.size() != 22 || h[0] != 0 || std::memcmp(&h[1], "Quon Video\0", 11) != 0)
    return AssertionFailure() << "header record";
  if (h[13] != mode) return AssertionFailure() << "colour mode byte " << int(h[13]);
  size_t next = 1;
  ViewerModel::Packer pack;
  // Byte 12 chooses the layout. With 253, a palette record follows the header and pixels are
  // compared as palette indexes. With 2, there is no palette record and the mode's default packing
  // applies.
  if (h[12] == 253) {
    if (pdb.records.size() < 2) return AssertionFailure() << "palette record missing";
    const auto& p = pdb.records[1];
    // The palette record has kind 2, the entry count minus one in byte 2 and zeros in bytes 3-5.
    // For example, p[2] = 15 means 16 entries, so the record must be 6 + 32 = 38 bytes.
    if (p.size() < 8 || p[0] != 0 || p[1] != 2 || p[3] || p[4] || p[5] || p.size() != 6 + 2 * (size_t(p[2]) + 1))
      return AssertionFailure() << "palette record layout";
    for (size_t i = 6; i < p.size(); i += 2) played->palette.push_back(std::uint16_t(p[i] << 8 | p[i + 1]));
    const AdaptivePalette* palette = encoder.Palette();
    if (palette == nullptr || palette->Entries() != played->palette)
      return AssertionFailure() << "palette record differs from the encoder's palette";
    // The lambda keeps the encoder's palette pointer, so the encoder must stay alive until the
    // loop below ends.
    pack = [palette](std::uint16_t pixel) { return std::uint16_t(palette->IndexOf(pixel)); };
    next = 2;
  } else if (h[12] != 2) {
    return AssertionFailure() << "byte 12 is " << int(h[12]);
  }

  ViewerModel viewer(mode);
  bool refreshed = false;
  size_t snapshot = 0;
  for (size_t i = next; i < pdb.records.size(); ++i) {
    const auto& record = pdb.records[i];
    std::string error;
    if (!viewer.Apply(record, &error)) return AssertionFailure() << "record " << i << ": " << error;
    // The payload size leaves out the 6-byte record header that Apply has already checked.
    played->largestPayload = std::max(played->largestPayload, record.size() - 6);
    if (viewer.recordDuration != HeaderDuration(h)) return AssertionFailure() << "record " << i << " duration";
    while (snapshot < observer.snapshots.size() && observer.snapshots[snapshot].records <= i) ++snapshot;
    if (snapshot == observer.snapshots.size()) return AssertionFailure() << "record " << i << " has no snapshot";
    const FrameSnapshot& s = observer.snapshots[snapshot];
    if (viewer.lastKind == 1) {
      ++played->frameRecords;
      played->blockSizes.push_back(viewer.BlockSize());
      if (!viewer.Shows(s.reference, pack, &viewer.BlockMap()))
        return AssertionFailure() << "frame record " << i << ": carried blocks differ from the reference";
      // After a refresh has painted the skipped blocks from the current frame, the screen outside
      // carried blocks no longer matches the reference, so from then on only the carried blocks
      // are compared.
      if (!refreshed && !viewer.Shows(s.reference, pack))
        return AssertionFailure() << "frame record " << i << ": screen differs from the reference";
    } else {
      ++played->refreshRecords;
      // Would be -1 for a refresh before any frame, but Apply rejects such a refresh first.
      played->refreshAfterFrame.push_back(played->frameRecords - 1);
      refreshed = true;
      if (!viewer.Shows(s.current, pack))
        return AssertionFailure() << "refresh record " << i << ": screen differs from the current frame";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quon::video::test
