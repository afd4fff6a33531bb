// Ctrl+C, Ctrl+\, a hang-up or SIGTERM as a request to stop: the commands answer it by putting
// the terminal, the sound card and the output files back in order, and the process then ends
// by that same signal, so that a shell (and a loop in it) sees the signal. A command that does
// not answer within a tenth of a second is ended by the signal where it stands, with the
// terminal put back.
#pragma once

namespace xmcue {

// Starts watching; call before any other thread starts.
void WatchStopRequests();
// The exit code a shell shows for the request's signal (128 + its number), 0 while none has
// arrived. A command that sees a request is taken to be answering it.
int StopRequestExitCode();
// Ends the process by the request's signal, once the command has answered it; returns when
// there is none.
void EndOnStopRequest();

}  // namespace xmcue
