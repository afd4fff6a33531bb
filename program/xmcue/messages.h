// The program's one way of telling the user that something failed: one line on standard error,
// "xmcue: NAME: reason", where NAME is the file, option or command concerned.
#pragma once

#include <string>
#include <string_view>

namespace xmcue {

// Exit codes that scripts can rely on.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file could not be read, played, rendered or written
inline constexpr int kExitUsage = 2;    // the command line was not understood

// `text` with its control characters written as \xHH, so that a name cannot move the cursor,
// change colours or clear the terminal it is shown on.
std::string Printable(std::string_view text);

// The line, newline included; the name and the reason as Printable shows them.
std::string ErrorLine(std::string_view name, std::string_view reason);
void ReportError(std::string_view name, std::string_view reason);

}  // namespace xmcue
