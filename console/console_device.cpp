// The console device's state, its start-up step, and the binding, opening and closing of the
// standard streams on the console.
#include "console/console.h"

namespace console {

platform::Handle ConsoleIn = platform::kInvalidHandle;
platform::Handle ConsoleOut = platform::kInvalidHandle;
std::uint8_t TextAttribute = 0;
std::int32_t ScreenWidth = 0;
std::int32_t ScreenHeight = 0;
WindowCoord WindowMin;
WindowCoord WindowMax;
bool RawOutput = false;
std::uint16_t PendingKey = 0xFFFF;
std::atomic<bool> BreakEnabled{true};
std::atomic<BreakHookFn> BreakHook{nullptr};

// Mirrors the initial values above, so the two lists must change together.
void ResetConsoleDevice() {
  ConsoleIn = platform::kInvalidHandle;
  ConsoleOut = platform::kInvalidHandle;
  TextAttribute = 0;
  ScreenWidth = 0;
  ScreenHeight = 0;
  WindowMin = {};
  WindowMax = {};
  RawOutput = false;
  PendingKey = 0xFFFF;
  BreakEnabled = true;
  BreakHook = nullptr;
}

// Binds each standard stream to the console and opens it, input before output, with an IoCheck
// after each open; a program without a console only has breaks turned off and leaves the streams
// alone.
void ConsoleDeviceStart() {
  if (!ConsoleProgram) {
    BreakEnabled = false;
    return;
  }
  BindConsole(Input);
  StreamOpen(Input, StreamInput);
  IoCheck();
  BindConsole(Output);
  StreamOpen(Output, StreamOutput);
  IoCheck();
}

// Leaves the stream closed with only OpenOp set; ConsoleOpen installs the transfer, flush and
// close operations once the mode is known.
void BindConsole(TextStream& stream) {
  stream.Mode = StreamClosed;
  stream.BufferSize = static_cast<std::uint32_t>(stream.InlineBuffer.size());
  stream.BufferPtr = stream.InlineBuffer.data();
  stream.OpenOp = ConsoleOpen;
  stream.TransferOp = nullptr;
  stream.FlushOp = nullptr;
  stream.CloseOp = nullptr;
  stream.Name.fill('\0');
}

namespace {

// A buffer already set on the stream is kept; only a null pointer falls back to the inline one.
void UseInlineBufferIfNone(TextStream& stream) {
  if (stream.BufferPtr == nullptr) {
    stream.BufferPtr = stream.InlineBuffer.data();
    stream.BufferSize = static_cast<std::uint32_t>(stream.InlineBuffer.size());
  }
}

std::int32_t OpenInput(TextStream& stream) {
  platform::ConsoleIo& console = platform::Console();
  ConsoleIn = console.Open(true);  // a failed open shows at the first read
  stream.Handle = ConsoleIn;
  UseInlineBufferIfNone(stream);
  console.SetMode(stream.Handle, 0);
  // Only the input side installs the control handler.
  console.SetCtrlHandler(ConsoleBreakHandler);
  stream.TransferOp = ConsoleReadLine;
  stream.FlushOp = ConsoleInputFlush;
  stream.CloseOp = ConsoleClose;
  return 0;
}

std::int32_t OpenOutput(TextStream& stream) {
  platform::ConsoleIo& console = platform::Console();
  ConsoleOut = console.Open(false);
  stream.Mode = StreamClosed;
  SetLineEnd(stream, true);
  stream.Handle = ConsoleOut;
  stream.Mode = StreamOutput;
  UseInlineBufferIfNone(stream);
  // The window is set from the screen before the check below, so a failed query still returns the
  // error with TransferOp and FlushOp left unset.
  ReadScreenState();
  platform::ScreenBufferInfo info;
  if (!console.GetScreenBufferInfo(stream.Handle, info)) return console.LastError();
  console.SetMode(stream.Handle, 0);
  stream.TransferOp = ConsoleWrite;
  stream.FlushOp = ConsoleWrite;
  stream.CloseOp = ConsoleClose;
  return 0;
}

}  // namespace

std::int32_t ConsoleOpen(TextStream& stream) {
  switch (stream.Mode) {
    case StreamInput: return OpenInput(stream);
    case StreamOutput: return OpenOutput(stream);
    default:  // an append opening gets no operations
      return 0;
  }
}

// The whole stream goes back to its defaults, operations and buffer pointer included, so reusing
// it needs BindConsole again.
std::int32_t ConsoleClose(TextStream& stream) {
  platform::Console().Close(stream.Handle);
  stream = TextStream{};
  stream.Handle = platform::kInvalidHandle;
  stream.Mode = StreamClosed;
  return 0;
}

// A failed query keeps the earlier attribute and size; the window always spans the whole screen,
// e.g. 80 by 25 gives WindowMax {79, 24}.
void ReadScreenState() {
  platform::ScreenBufferInfo info;
  if (platform::Console().GetScreenBufferInfo(ConsoleOut, info)) {
    TextAttribute = static_cast<std::uint8_t>(info.Attributes & 0xFF);
    ScreenWidth = info.Size.X;
    ScreenHeight = info.Size.Y;
  }
  WindowMin = {0, 0};
  WindowMax = {static_cast<std::uint16_t>(ScreenWidth - 1), static_cast<std::uint16_t>(ScreenHeight - 1)};
}

}  // namespace console
