// The init scripts' string literals, read back by JavaScriptCore: every text gives one
// literal that evaluates to the very text (ill-formed UTF-8 read as U+FFFD, as the
// shell's UTF-8 decoder reads it).
#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/url/text.h"
#include "src/main/script_literal.h"

namespace {

std::u16string utf16_of(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

JSGlobalContextRef context() {
  static JSGlobalContextRef global = JSGlobalContextCreate(nullptr);
  return global;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const std::string literal = kesta::script_string_literal(text);
  fuzz::check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', "a literal is double-quoted",
              text);
  fuzz::check(literal.find('\0') == std::string::npos && literal.find('\n') == std::string::npos &&
                  literal.find('\r') == std::string::npos,
              "a literal holds no NUL or line break", text);
  // In parentheses: a literal that ended early would leave the rest as code, a syntax
  // error or another value.
  const std::string script = "(" + literal + ")";
  JSStringRef source = JSStringCreateWithUTF8CString(script.c_str());
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(context(), source, nullptr, nullptr, 1, &exception);
  JSStringRelease(source);
  fuzz::check(value != nullptr && exception == nullptr, "a literal evaluates", literal);
  fuzz::check(JSValueIsString(context(), value), "a literal evaluates to a string", literal);
  JSStringRef read = JSValueToStringCopy(context(), value, nullptr);
  const std::u16string got(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(read)), JSStringGetLength(read));
  JSStringRelease(read);
  fuzz::check(got == utf16_of(platform::url::decode_utf8(text)), "a literal reads back as the text", text);
  static unsigned runs = 0;
  if (++runs % 4096 == 0) JSGarbageCollect(context());
  return 0;
}
