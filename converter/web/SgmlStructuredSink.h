#pragma once
// The structured stream the page tokenizer drives: element starts and ends by
// number, text blocks and entities by index, in the slot order of the old
// HTTP library's structured-stream class. Results are 0 (success) or -1.

#include <string_view>

#include "converter/web/HtmlDtd.h"

namespace quon::html {

class StructuredSink {
 public:
  virtual ~StructuredSink() = default;

  virtual std::string_view name() const { return "text/html"; }
  virtual int flush() = 0;
  // The document ended normally (the library called this "free").
  virtual int finish() = 0;
  // The transfer failed (the library called this "abort"); what arrived is
  // still handled, the result is -1.
  virtual int fail(int error) = 0;
  virtual int put_character(char c) = 0;
  virtual int put_string(const char* s) = 0;
  virtual int put_block(const char* bytes, int length) = 0;
  // present and value have kMaxAttributes entries; value[i] is null for a
  // valueless attribute. The pointers are valid only during the call.
  virtual int start_element(int element, const bool* present, const char* const* value) = 0;
  virtual int end_element(int element) = 0;
  virtual int put_entity(int index) = 0;
  virtual int unparsed_begin_element(const char*, int) { return 0; }
  virtual int unparsed_end_element(const char*, int) { return 0; }
  virtual int unparsed_entity(const char*, int) { return 0; }
};

}  // namespace quon::html
