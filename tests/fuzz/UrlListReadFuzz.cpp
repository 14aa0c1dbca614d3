// The URL list file reader on random bytes: it never fails, and once its
// result has been written, reading and writing it again changes nothing
// (the first write may merge addresses that differ only in bytes it encodes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converter/channels/UrlListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quon;
  auto list = URLList_New();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  URLList_ReadText(*list, bytes);
  auto again = URLList_New();
  URLList_ReadText(*again, URLList_Serialize(*list).value_or(""));
  const std::string second = URLList_Serialize(*again).value_or("");
  auto third = URLList_New();
  URLList_ReadText(*third, second);
  if (URLList_Serialize(*third).value_or("") != second || third->count != again->count) std::abort();
  return 0;
}
