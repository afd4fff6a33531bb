// The runtime's text streams: buffered writes, line ends, flushes, line reads and the
// process's own standard-handle device that a stream uses until another device binds it.
#include "console/text_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"

namespace console {

// Each standard stream starts as a default record: closed, with no handle, buffer or device
// operations.
TextStream Input;
TextStream Output;
TextStream ErrOutput;
// Each thread has its own copy; stream statements only ever set it, and IoCheck reads and clears
// it.
constinit thread_local std::int32_t PendingIoError = 0;

namespace {

constexpr std::int32_t kDiskWriteError = 101;
constexpr std::int32_t kDiskReadError = 100;

// For input, reads up to BufferSize bytes and sets BufferEnd to the count, so a read of 0 leaves
// the buffer empty and ReadByte reports the end. For output, writes the first BufferPos bytes and
// empties the buffer even when the write fails, so those bytes are dropped.
std::int32_t StandardTransfer(TextStream& stream) {
  if (stream.Mode == StreamInput) {
    const long n = platform::ReadHandle(stream.Handle, stream.BufferPtr, stream.BufferSize);
    stream.BufferPos = 0;
    stream.BufferEnd = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    return n < 0 ? kDiskReadError : 0;
  }
  const bool written = platform::WriteHandle(stream.Handle, stream.BufferPtr, stream.BufferPos);
  stream.BufferPos = 0;
  return written ? 0 : kDiskWriteError;
}

std::int32_t StandardClose(TextStream&) { return 0; }

std::int32_t StandardOpen(TextStream& stream) {
  stream.TransferOp = StandardTransfer;
  // Output flushes the same way it transfers; input has nothing to flush.
  stream.FlushOp = stream.Mode == StreamInput ? nullptr : StandardTransfer;
  stream.CloseOp = StandardClose;
  return 0;
}

// Compares addresses, so a copy of a standard stream's record does not count as one.
bool IsStandardOutput(const TextStream& stream) { return &stream == &Output || &stream == &ErrOutput; }

// Runs a device operation; a stream without that operation has nothing to do.
std::int32_t Call(DeviceOp op, TextStream& stream) { return op != nullptr ? op(stream) : 0; }

// A zero code leaves any earlier pending error in place.
void Fail(std::int32_t code) {
  if (code != 0) PendingIoError = code;
}

// A closed standard output stream is first opened on the process's own handle.
bool ReadyForOutput(TextStream& stream) {
  // AssignStandard resets the whole record, so any device bound to the stream is dropped before it
  // is reopened on handle 1 or 2.
  if (stream.Mode == StreamClosed && IsStandardOutput(stream)) {
    AssignStandard(stream, &stream == &Output ? 1 : 2);
    StreamOpen(stream, StreamOutput);
  }
  // Only StreamOutput passes; a StreamInOut stream is refused here.
  if (stream.Mode == StreamOutput) return true;
  PendingIoError = kFileNotOpenForOutput;
  return false;
}

// The next input byte, refilling the buffer when it is used up; -1 at the end of the input.
int ReadByte(TextStream& stream) {
  if (stream.BufferPos >= stream.BufferEnd) {
    Fail(Call(stream.TransferOp, stream));
    // A failed refill is recorded, and with no new bytes the read still ends.
    if (stream.BufferPos >= stream.BufferEnd) return -1;
  }
  return stream.BufferPtr[stream.BufferPos++];
}

}  // namespace

void AssignStandard(TextStream& stream, int which) {
  // The reset leaves Mode closed with no device operations and an empty Name, which makes
  // StreamOpen pick the standard device.
  stream = TextStream{};
  stream.Handle = platform::StandardHandle(which);
  stream.BufferSize = static_cast<std::uint32_t>(stream.InlineBuffer.size());
  stream.BufferPtr = stream.InlineBuffer.data();
  stream.StreamFlags = 0;
}

void StreamOpen(TextStream& stream, std::uint16_t mode) {
  // This checks the record's current Mode, not the requested one.
  if (stream.Mode < StreamClosed || stream.Mode > StreamInOut) {
    PendingIoError = kInvalidFileMode;
    return;
  }
  // Closing first writes out any buffered output.
  if (stream.Mode != StreamClosed) StreamClose(stream);
  stream.Mode = mode;
  stream.BufferPos = 0;
  stream.BufferEnd = 0;
  if (stream.OpenOp == nullptr && stream.Name[0] == '\0') {
    // A buffer that is already set is kept.
    if (stream.BufferPtr == nullptr) {
      stream.BufferPtr = stream.InlineBuffer.data();
      stream.BufferSize = static_cast<std::uint32_t>(stream.InlineBuffer.size());
    }
    Fail(StandardOpen(stream));
    return;
  }
  Fail(Call(stream.OpenOp, stream));
}

void StreamWrite(TextStream& stream, std::span<const std::uint8_t> bytes) {
  if (!ReadyForOutput(stream)) return;
  for (;;) {
    const std::uint32_t free = stream.BufferSize - stream.BufferPos;
    // The comparison is strict, so bytes that exactly fill the buffer are transferred at once.
    // With 128 bytes, BufferPos 100 and 28 bytes, 28 are copied, the full buffer is written out,
    // and the next pass copies nothing.
    if (bytes.size() < free) {
      std::copy(bytes.begin(), bytes.end(), stream.BufferPtr + stream.BufferPos);
      stream.BufferPos += static_cast<std::uint32_t>(bytes.size());
      return;
    }
    std::copy_n(bytes.begin(), free, stream.BufferPtr + stream.BufferPos);
    stream.BufferPos = stream.BufferSize;
    // On failure the bytes not yet copied are dropped.
    if (const std::int32_t error = Call(stream.TransferOp, stream); error != 0) {
      PendingIoError = error;
      return;
    }
    bytes = bytes.subspan(free);
  }
}

void StreamWrite(TextStream& stream, std::string_view text) {
  StreamWrite(stream, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void StreamWriteByte(TextStream& stream, std::uint8_t byte) {
  if (!ReadyForOutput(stream)) return;
  // A full buffer is written out only when the next byte arrives.
  if (stream.BufferPos == stream.BufferSize) {
    if (const std::int32_t error = Call(stream.TransferOp, stream); error != 0) {
      PendingIoError = error;
      return;
    }
  }
  stream.BufferPtr[stream.BufferPos++] = byte;
}

void StreamWriteLineEnd(TextStream& stream) {
  StreamWrite(stream, (stream.StreamFlags & kLineEndCrLf) != 0 ? std::string_view("\r\n") : "\n");
  // Each line end reaches the device at once.
  StreamFlush(stream);
}

void StreamFlush(TextStream& stream) {
  switch (stream.Mode) {
    case StreamOutput:
    case StreamInOut: Fail(Call(stream.FlushOp, stream)); break;
    case StreamInput: break;
    default:
      // Flushing a closed standard output stream is not an error.
      if (!IsStandardOutput(stream)) PendingIoError = kFileNotOpen;
  }
}

void StreamClose(TextStream& stream) {
  switch (stream.Mode) {
    case StreamOutput:
    case StreamInOut:
      // On a write failure the stream stays open.
      if (const std::int32_t error = Call(stream.TransferOp, stream); error != 0) {
        PendingIoError = error;
        return;
      }
      [[fallthrough]];
    case StreamInput:
      // A close failure is recorded, but the stream counts as closed anyway.
      Fail(Call(stream.CloseOp, stream));
      stream.Mode = StreamClosed;
      break;
    default: PendingIoError = kFileNotOpen;
  }
}

bool StreamReadLine(TextStream& stream, std::string* line) {
  if (stream.Mode != StreamInput && stream.Mode != StreamInOut) {
    PendingIoError = kFileNotOpen;
    return false;
  }
  bool any = false;
  for (;;) {
    const int byte = ReadByte(stream);
    // A last line without a line end still returns true.
    if (byte < 0) return any;
    any = true;
    if (byte == '\n') return true;
    if (byte == '\r') {
      const int next = ReadByte(stream);
      // A CR followed by LF or by the end of input is one line end.
      if (next < 0 || next == '\n') return true;
      // A refill leaves BufferPos at 1 or more, so stepping back stays in the buffer; the lone CR
      // is then kept in the line.
      --stream.BufferPos;  // not a line end after all: give it back
    }
    if (line != nullptr) line->push_back(static_cast<char>(byte));
  }
}

void SetLineEnd(TextStream& stream, bool crlf) {
  // Rejects any open stream, so the line end cannot change while a stream is open.
  if (stream.Mode != StreamClosed) {
    PendingIoError = kFileIsOpen;
    return;
  }
  stream.StreamFlags =
      static_cast<std::uint16_t>(crlf ? stream.StreamFlags | kLineEndCrLf : stream.StreamFlags & ~kLineEndCrLf);
}

}  // namespace console
