// One-line error reports on standard error.
#include "program/xmcue/messages.h"

#include <cstdio>

namespace xmcue {

std::string ErrorLine(std::string_view name, std::string_view reason) {
  std::string line = "xmcue: ";
  line += name;
  line += ": ";
  line += reason;
  line += '\n';
  return line;
}

void ReportError(std::string_view name, std::string_view reason) {
  const std::string line = ErrorLine(name, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace xmcue
