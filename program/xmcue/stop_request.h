// Ctrl+C, Ctrl+\, a hang-up or SIGTERM as a request to stop: the commands answer it by putting
// the terminal, the sound card and the output files back in order and exiting with the code a
// shell expects for that signal (128 + its number).
#pragma once

namespace xmcue {

// Starts watching; call before any other thread starts.
void WatchStopRequests();
// The exit code the request asks for, 0 while none has arrived.
int StopRequestExitCode();

}  // namespace xmcue
