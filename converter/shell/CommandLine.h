#pragma once
// The program's command line: the first argument, when it is not an option,
// names a file to open; the options -c, -i and -v (any case, exactly one
// letter) pick the page shown at start, the last one winning, after the file
// was dispatched. -a and -u belong to the URL page, which reads them itself.

#include <functional>

#include "converter/shell/FileDispatch.h"
#include "platform/process/CommandLineTokenizer.h"

namespace quon::shell {

void ProcessCommandLine(process::CCommandLineTokenizer& tokenizer, FileDispatcher& dispatcher,
                        const std::function<void()>& showRefusal,
                        const std::function<void(int page)>& selectPage);

}  // namespace quon::shell
