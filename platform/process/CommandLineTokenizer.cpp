/*
 * Hands out the stored arguments as tokens one by one, from a cursor that Rewind sets back to the
 * start.
 */
#include "platform/process/CommandLineTokenizer.h"

namespace quon::process {

CCommandLineTokenizer::CCommandLineTokenizer(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

void CCommandLineTokenizer::Rewind() { cursor_ = 0; }

bool CCommandLineTokenizer::NextToken(std::string& token, bool& isOption) {
  token.clear();
  isOption = false;
  while (cursor_ < arguments_.size() && arguments_[cursor_].empty()) ++cursor_;
  if (cursor_ >= arguments_.size()) return false;
  const std::string& argument = arguments_[cursor_++];
  // The argument is non-empty here. "-v" gives the option "v", and a lone "-" gives an option with
  // empty text.
  if (argument.front() == '-') {
    isOption = true;
    token = argument.substr(1);
  } else {
    token = argument;
  }
  return true;
}

}  // namespace quon::process
