// Every test binary here: a wx debug assert fails the test instead of opening
// a dialog nobody answers.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assert " << cond.utf8_str() << " in " << func.utf8_str() << " at "
                << file.utf8_str() << ":" << line << ": " << msg.utf8_str();
}

const bool installed = [] {
  wxSetAssertHandler(FailOnAssert);
  return true;
}();

}  // namespace
