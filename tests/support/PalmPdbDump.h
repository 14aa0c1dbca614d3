#pragma once
// What Perl's Palm::PDB, a reader independent of ours, reads from a database
// file: the lines of tests/support/pdb_dump.pl (see its header).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/TempFolder.h"

namespace quon::testing {

enum class PdbDumpData { kWithout, kWith };

inline std::string PalmPdbDump(const std::filesystem::path& file, PdbDumpData data = PdbDumpData::kWithout) {
  return RunCommand(std::string("perl '" QUON_SOURCE_DIR "/tests/support/pdb_dump.pl' ") +
                    (data == PdbDumpData::kWith ? "--data '" : "'") + file.string() + "'");
}

// The dump's first line for a database named `name` (its bytes in hex).
inline std::string PdbDumpNameLine(std::string_view name) {
  std::string line = "name ";
  char digits[3];
  for (unsigned char c : name) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    line += digits;
  }
  return line + "\n";
}

}  // namespace quon::testing
