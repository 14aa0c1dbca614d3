#pragma once
// Makes a page address safe for the hand-off line and the converter's
// command line: '"', every byte below 0x20 and 0x7F become %XX. Everything
// else, '%' included, passes unchanged, so an address that is already
// encoded stays as it was.

#include <string>
#include <string_view>

namespace quon::browserhelper {

std::string EncodeAddress(std::string_view address);

}  // namespace quon::browserhelper
