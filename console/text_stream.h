// The runtime's text streams: a record per stream with a 128-byte buffer and four device
// operations, the standard streams, the per-thread pending I/O error and the stream statements.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console_io.h"

namespace console {

inline constexpr std::uint16_t StreamClosed = 0xD7B0;
inline constexpr std::uint16_t StreamInput = 0xD7B1;
inline constexpr std::uint16_t StreamOutput = 0xD7B2;
inline constexpr std::uint16_t StreamInOut = 0xD7B3;

inline constexpr std::uint16_t kLineEndCrLf = 1;  // StreamFlags bit 0

// I/O error codes the runtime itself raises.
inline constexpr std::int32_t kFileNotOpen = 103;
inline constexpr std::int32_t kFileNotOpenForOutput = 105;
inline constexpr std::int32_t kInvalidFileMode = 102;
inline constexpr std::int32_t kFileIsOpen = 107;

struct TextStream;
// A device operation: 0 for success, else an error code.
using DeviceOp = std::int32_t (*)(TextStream& stream);

struct TextStream {
  platform::Handle Handle = platform::kInvalidHandle;
  std::uint16_t Mode = StreamClosed;
  std::uint16_t StreamFlags = 0;
  std::uint32_t BufferSize = 0;
  std::uint32_t BufferPos = 0;
  std::uint32_t BufferEnd = 0;
  std::uint8_t* BufferPtr = nullptr;
  DeviceOp OpenOp = nullptr;
  DeviceOp TransferOp = nullptr;
  DeviceOp FlushOp = nullptr;
  DeviceOp CloseOp = nullptr;
  std::array<std::uint8_t, 32> UserData{};
  std::array<char, 260> Name{};
  std::array<std::uint8_t, 128> InlineBuffer{};
};

// The standard streams. Until a device binds them they use the process's standard handles.
extern TextStream Input;
extern TextStream Output;
extern TextStream ErrOutput;

// The code of the last failed stream operation on this thread; 0 when none.
extern constinit thread_local std::int32_t PendingIoError;

// Stream statements. Each leaves its failure in PendingIoError.
void StreamOpen(TextStream& stream, std::uint16_t mode);
void StreamWrite(TextStream& stream, std::span<const std::uint8_t> bytes);
void StreamWrite(TextStream& stream, std::string_view text);
void StreamWriteByte(TextStream& stream, std::uint8_t byte);
void StreamWriteLineEnd(TextStream& stream);
void StreamFlush(TextStream& stream);
void StreamClose(TextStream& stream);
// Reads up to the end of the line, which is consumed with it; the line's bytes go to `line`
// when given. False at the end of the input with nothing read.
bool StreamReadLine(TextStream& stream, std::string* line = nullptr);
// Chooses CR LF (true) or LF line ends; only a closed stream accepts the change.
void SetLineEnd(TextStream& stream, bool crlf);

// Puts a stream back on one of the process's standard handles (0, 1 or 2), closed.
void AssignStandard(TextStream& stream, int which);

}  // namespace console
