// One-line error reports on standard error.
#include "program/xmcue/messages.h"

#include <cstdio>

namespace xmcue {

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Control characters: C0 and DEL as bytes, C1 as their UTF-8 forms (0xC2 0x80..0x9F).
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte >= 0x20 && byte != 0x7F && !c1) {
      shown += text[i];
      continue;
    }
    const int count = c1 ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      // Five bytes hold "\xHH" and its terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      shown += escaped;
    }
    // Skips the second byte of a C1 pair, which has already been escaped.
    i += count - 1;
  }
  return shown;
}

std::string ErrorLine(std::string_view name, std::string_view reason) {
  std::string line = "xmcue: ";
  line += Printable(name);
  line += ": ";
  line += Printable(reason);
  line += '\n';
  return line;
}

void ReportError(std::string_view name, std::string_view reason) {
  const std::string line = ErrorLine(name, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // The flush makes the line appear at once, even when standard error is buffered.
  std::fflush(stderr);
}

}  // namespace xmcue
