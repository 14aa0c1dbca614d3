#pragma once
// Walks the program's arguments for the start-up code and the URL page. On
// Linux the shell has already split and unquoted the command line, so every
// argument is one token: one starting with '-' is an option (the text after
// that '-'), anything else is plain. A '/' starts a path, never an option.
// Empty arguments are skipped.

#include <cstddef>
#include <string>
#include <vector>

namespace quon::process {

class CCommandLineTokenizer {
 public:
  explicit CCommandLineTokenizer(std::vector<std::string> arguments);

  void Rewind();
  // False at the end; otherwise the next token and whether it is an option.
  bool NextToken(std::string& token, bool& isOption);

 private:
  std::vector<std::string> arguments_;
  std::size_t cursor_ = 0;
};

}  // namespace quon::process
