#include "converter/channels/URLHandler.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/text/AsciiCase.h"

namespace quon {
namespace {

constexpr std::string_view kPageExtensions = ".html.htm";

// "%i" into 32 bits: 0x hex, leading-0 octal, decimal and a sign, taken
// modulo 2^32 (an id above 2^31 given in decimal stays itself). 0 for text
// that is no number.
std::uint32_t ReadUserId(const std::string& token) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(token.c_str(), &end, 0);
  if (end == token.c_str()) return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
}

}  // namespace

CURLHandler::CURLHandler(process::CCommandLineTokenizer& tokenizer) {
  tokenizer.Rewind();
  std::string token;
  bool option = false;
  while (tokenizer.NextToken(token, option)) {
    if (!option || token.empty() || (token[0] != 'a' && token[0] != 'u')) continue;
    const char letter = token[0];
    if (!tokenizer.NextToken(token, option)) break;
    if (letter == 'a') address_ = token;
    else userId_ = ReadUserId(token);
  }
}

int CURLHandler::AttachToPage(IUrlHandlerPage* page) {
  page_ = page;
  if (page != nullptr) page->SetUrlHandler(this);
  return 0;
}

int CURLHandler::TestFile(bool testOnly, const std::string& path, const std::string&,
                          const std::string& extension) {
  // A bare dot would be found too, but names no page.
  if (extension.size() < 2 || kPageExtensions.find(ToLowerAscii(extension)) == std::string_view::npos) {
    return kNotAPage;
  }
  if (!testOnly) {
    address_ = "file://" + path;
    if (page_ != nullptr) page_->ShowAddressFromHandler(address_);
  }
  return 0;
}

}  // namespace quon
