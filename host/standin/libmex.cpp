// Stand-in for the host's MEX library: console output goes to a buffer the
// test reads back, and the error exit throws so that control never returns
// into the plug-in.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "standin.h"

namespace {
std::string console;

// printf's text for format and args, as the host formats it.
std::string formatted(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}
}  // namespace

StandinMexError::StandinMexError(const char* message, const char* identifier)
    : message_(message ? message : ""), identifier_(identifier ? identifier : "") {}
StandinMexError::~StandinMexError() = default;
const char* StandinMexError::what() const noexcept { return message_.c_str(); }
const char* StandinMexError::identifier() const noexcept { return identifier_.c_str(); }

extern "C" {

VORTA_HOST_API int mexPrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  console += text;
  return static_cast<int>(text.size());
}

VORTA_HOST_API void mexErrMsgTxt(const char* message) { throw StandinMexError(message); }

VORTA_HOST_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  throw StandinMexError(text.c_str(), identifier);
}

STANDIN_API const char* standin_console(void) { return console.c_str(); }
STANDIN_API void standin_console_clear(void) { console.clear(); }

}  // extern "C"
