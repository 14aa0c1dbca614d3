#pragma once
// CURLHandler: the "Convert URL" page's part of the command line and of file
// routing. It reads "-a <address>" (the address for the URL field, not
// added) and "-u <id>" (the HotSync user to select), and takes ".html" and
// ".htm" files, whose "file://" address it puts into the URL field.

#include <cstdint>
#include <string>

#include "platform/process/CommandLineTokenizer.h"

namespace quon {

class CURLHandler;

// The page as the handler sees it.
class IUrlHandlerPage {
 public:
  virtual ~IUrlHandlerPage() = default;
  // The handler whose address and user the page takes when it is made.
  virtual void SetUrlHandler(CURLHandler* handler) = 0;
  // Puts an address into the page's URL field.
  virtual void ShowAddressFromHandler(const std::string& address) = 0;
};

class CURLHandler {
 public:
  // An option whose first letter is a lower-case 'a' takes the next token
  // as the address; one with a lower-case 'u' the next token, read as "%i",
  // as the user id. Anything else is skipped ("-A" and "-U" too).
  explicit CURLHandler(process::CCommandLineTokenizer& tokenizer);

  // Binds the page and this handler to each other; from now on files go to
  // the page's field. 0.
  int AttachToPage(IUrlHandlerPage* page);

  // 0 for an extension (with its dot, in any case) found inside ".html.htm",
  // such as ".htm", ".html" or ".ht", else kNotAPage; unless testOnly, the
  // field then gets "file://" and the path.
  static constexpr int kNotAPage = 5;
  int TestFile(bool testOnly, const std::string& path, const std::string& name, const std::string& extension);

  std::uint32_t UserId() const { return userId_; }  // 0: none given
  const std::string& Address() const { return address_; }

 private:
  std::uint32_t userId_ = 0;
  std::string address_;
  IUrlHandlerPage* page_ = nullptr;
};

}  // namespace quon
