/*
 * Reads the command line in two passes over one tokenizer, dispatching the leading file first and
 * then applying the page options.
 */
#include "converter/shell/CommandLine.h"

namespace quon::shell {

using sheet::kImagePage;
using sheet::kUrlPage;
using sheet::kVideoPage;

void ProcessCommandLine(process::CCommandLineTokenizer& tokenizer, FileDispatcher& dispatcher,
                        const std::function<void()>& showRefusal,
                        const std::function<void(int)>& selectPage) {
  std::string token;
  bool isOption = false;
  tokenizer.Rewind();
  // Only the very first token can name a file. A refused file shows one message, and the options
  // are still processed.
  if (tokenizer.NextToken(token, isOption) && !isOption) {
    if (dispatcher.DispatchFile(sheet::SplitPath(token), false) != 0) showRefusal();
  }

  tokenizer.Rewind();
  while (tokenizer.NextToken(token, isOption)) {
    // Longer options such as "-cv" are ignored; each match calls selectPage, so the last one wins.
    if (!isOption || token.size() != 1) continue;
    switch (token[0]) {
      case 'c': case 'C': selectPage(kUrlPage); break;
      case 'i': case 'I': selectPage(kImagePage); break;
      case 'v': case 'V': selectPage(kVideoPage); break;
      default: break;
    }
  }
}

}  // namespace quon::shell
