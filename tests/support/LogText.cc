// LogText.cc - masking of the time in log prefixes (see LogText.h).
#include "support/LogText.h"

#include <cctype>

namespace {

// Counts the leading digits, then allows nothing but blanks after them. Five digits and one blank
// pass, as do seven digits alone, but five digits alone fail because the field is one blank short.
bool WellFormedMilliseconds(const std::string &field) {
  size_t digits = 0;
  while (digits < field.size() && std::isdigit((unsigned char)field[digits])) digits++;
  if (digits == 0) return false;
  if (field.find_first_not_of(' ', digits) != std::string::npos) return false;
  return field.size() == 6 || (digits == field.size() && digits > 6);
}

std::string MaskLine(const std::string &line) {
  size_t ms = line.find(" ms : ");
  if (ms == std::string::npos) return line;
  // Searching backwards from the " ms : " match picks the field directly in front of it, however
  // many separators the line has.
  size_t sep = line.rfind(" : ", ms);
  if (sep == std::string::npos) return line;
  size_t start = sep + 3;
  if (!WellFormedMilliseconds(line.substr(start, ms - start))) return line;
  return line.substr(0, start) + "######" + line.substr(ms);
}

} // namespace

std::string MaskLogMilliseconds(const std::string &text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string::npos ? text.size() : nl;
    out += MaskLine(text.substr(pos, stop - pos));
    if (nl != std::string::npos) out += '\n';
    // After a last line without a newline this lands past the end of text, which ends the loop.
    pos = stop + 1;
  }
  return out;
}
