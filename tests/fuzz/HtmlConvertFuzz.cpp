// The HTML road on random pages: tokenizer, stream and record writer, with
// the record reader (written from the layout) as the check, and the same
// record whether the page comes in small writes or whole.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "../converter/web/HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the write size and the declared charset.
  const std::size_t step = 1 + (data[0] & 0x1F);
  static const char* const kCharsets[] = {"", "utf-8", "iso-8859-2", "utf-16"};
  const char* charset = kCharsets[(data[0] >> 5) & 3];
  ++data;
  --size;

  auto convert = [&](quon::html::HtmlPageContext& request, std::size_t writeSize) {
    request.address = "http://fuzz.example/a/b.html";
    request.viewerVersion = (size & 1) ? 5.2 : 5.0;
    quon::html::RequestOutputSink sink(request);
    auto conversion = quon::html::HTMLToHypertext(&request, &sink, charset);
    for (std::size_t i = 0; i < size; i += writeSize) {
      conversion->Write(reinterpret_cast<const char*>(data) + i, std::min(writeSize, size - i));
    }
    conversion->Finish();
  };
  quon::html::HtmlPageContext request;
  convert(request, step);
  quon::html::HtmlPageContext whole;
  convert(whole, size + 1);
  if (whole.output != request.output) {
    std::fprintf(stderr, "the record depends on the write size\n");
    std::abort();
  }

  std::string error;
  bool ok = false;
  if (request.recordKind == quon::html::HtmlRecordKind::kImageMap) {
    quon::htmltest::ImageMapRecord r;
    ok = quon::htmltest::ReadImageMap(request.output, r, error);
  } else if (request.recordKind == quon::html::HtmlRecordKind::kHypertext) {
    quon::htmltest::HypertextRecord r;
    ok = quon::htmltest::ReadHypertext(request.output, r, error);
  } else {
    error = "no record";
  }
  if (!ok) {
    std::fprintf(stderr, "bad record: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
