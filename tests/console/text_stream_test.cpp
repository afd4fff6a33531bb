// The runtime's text streams on a recording device: buffer transfers, line ends, flushes,
// closes, the mode checks and the line reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_stream.h"

namespace {

using namespace console;

// What a recording device saw: each transfer's or flush's bytes, and the calls in order.
struct Recording {
  // Output transfers and flushes each push one entry holding the buffer's bytes up to BufferPos,
  // and `calls` gets "transfer" or "close" in call order, so a test can check both content and
  // sequence.
  std::vector<std::string> transfers;
  std::vector<std::string> calls;
  std::string input;  // bytes a read hands out, up to 128 at a time
  // Returned by every output transfer; a nonzero value comes back from the stream as
  // PendingIoError, as 101 does in FailedTransferDropsTheRest.
  std::int32_t result = 0;
};
// The device functions take only the stream, so they reach the current test's Recording through
// this pointer, which SetUp sets.
Recording* recording = nullptr;

// On input it refills: up to BufferSize bytes move from the front of `input` into the buffer, with
// BufferPos 0 and BufferEnd set to the count, so an exhausted input gives an empty buffer. On
// output it records BufferPos bytes and rewinds BufferPos to 0.
std::int32_t RecordTransfer(TextStream& s) {
  if (s.Mode == StreamInput) {
    const std::size_t n = std::min<std::size_t>(recording->input.size(), s.BufferSize);
    std::copy_n(recording->input.begin(), n, s.BufferPtr);
    recording->input.erase(0, n);
    s.BufferPos = 0;
    s.BufferEnd = static_cast<std::uint32_t>(n);
    return 0;
  }
  recording->transfers.emplace_back(reinterpret_cast<char*>(s.BufferPtr), s.BufferPos);
  recording->calls.push_back("transfer");
  s.BufferPos = 0;
  return recording->result;
}
std::int32_t RecordClose(TextStream&) {
  recording->calls.push_back("close");
  return 0;
}
// Installed as OpenOp in SetUp; the flush op is the same function as the transfer op, so flushed
// bytes also land in `transfers`.
std::int32_t RecordOpen(TextStream& s) {
  s.TransferOp = RecordTransfer;
  s.FlushOp = RecordTransfer;
  s.CloseOp = RecordClose;
  return 0;
}

class TextStreamTest : public ::testing::Test {
 protected:
  // The stream uses its own InlineBuffer at 128 bytes, the size every test's arithmetic assumes;
  // PendingIoError is shared, so it is cleared here and in TearDown to keep one test's error out
  // of the next.
  void SetUp() override {
    recording = &rec;
    PendingIoError = 0;
    stream.BufferPtr = stream.InlineBuffer.data();
    stream.BufferSize = 128;
    stream.OpenOp = RecordOpen;
    stream.Name[0] = 'x';
  }
  void TearDown() override { PendingIoError = 0; }
  Recording rec;
  TextStream stream;
};

// 834 = 6 × 128 + 66: six full buffers go out during the write, and the remaining 66 bytes wait
// until the CR LF line end is added and transferred with them.
TEST_F(TextStreamTest, LongBlockReachesDeviceInFullBuffersThenRestAtLineEnd) {
  SetLineEnd(stream, true);
  StreamOpen(stream, StreamOutput);
  StreamWrite(stream, std::string(834, 'b'));
  StreamWriteLineEnd(stream);
  ASSERT_EQ(rec.transfers.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rec.transfers[i].size(), 128u) << i;
  EXPECT_EQ(rec.transfers[6], std::string(66, 'b') + "\r\n");
  EXPECT_EQ(PendingIoError, 0);
}

// A write that fills the buffer exactly transfers right away and leaves BufferPos at 0, so the
// next byte starts a fresh buffer.
TEST_F(TextStreamTest, StringThatFillsTheBufferTransfersOnce) {
  StreamOpen(stream, StreamOutput);
  StreamWrite(stream, std::string(128, 'a'));
  EXPECT_EQ(rec.transfers.size(), 1u);
  EXPECT_EQ(stream.BufferPos, 0u);
  StreamWriteByte(stream, 'z');
  EXPECT_EQ(stream.BufferPos, 1u);
}

TEST_F(TextStreamTest, LineEndIsLfWithoutTheFlag) {
  StreamOpen(stream, StreamOutput);
  StreamWrite(stream, "ab");
  StreamWriteLineEnd(stream);
  EXPECT_EQ(rec.transfers, std::vector<std::string>{"ab\n"});
}

// Of 300 bytes, the first full 128-byte transfer returns 101; that becomes the pending error and
// the other 172 bytes cause no further transfer.
TEST_F(TextStreamTest, FailedTransferDropsTheRest) {
  StreamOpen(stream, StreamOutput);
  rec.result = 101;
  StreamWrite(stream, std::string(300, 'a'));
  EXPECT_EQ(PendingIoError, 101);
  EXPECT_EQ(rec.transfers.size(), 1u);
}

TEST_F(TextStreamTest, CloseTransfersThenCloses) {
  StreamOpen(stream, StreamOutput);
  StreamWrite(stream, "left");
  StreamClose(stream);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"transfer", "close"}));
  EXPECT_EQ(rec.transfers.back(), "left");
  EXPECT_EQ(stream.Mode, StreamClosed);
}

TEST_F(TextStreamTest, ErrorCodes) {
  StreamWrite(stream, "x");  // not open
  EXPECT_EQ(PendingIoError, kFileNotOpenForOutput);
  PendingIoError = 0;
  StreamFlush(stream);  // closed, not a standard stream
  EXPECT_EQ(PendingIoError, kFileNotOpen);
  PendingIoError = 0;
  StreamOpen(stream, StreamOutput);
  SetLineEnd(stream, true);  // only a closed stream takes the change
  EXPECT_EQ(PendingIoError, kFileIsOpen);
  EXPECT_EQ(stream.StreamFlags & kLineEndCrLf, 0);
  PendingIoError = 0;
  // 0x1234 is no stream mode, so StreamOpen refuses it before doing anything else.
  stream.Mode = 0x1234;
  StreamOpen(stream, StreamOutput);
  EXPECT_EQ(PendingIoError, kInvalidFileMode);
  PendingIoError = 0;
  // An input stream refuses byte writes just as an unopened one does.
  stream.Mode = StreamInput;
  StreamWriteByte(stream, 'x');
  EXPECT_EQ(PendingIoError, kFileNotOpenForOutput);
}

// The second open first transfers the buffered "a" and then closes, in that order.
TEST_F(TextStreamTest, OpeningAnOpenStreamClosesItFirst) {
  StreamOpen(stream, StreamOutput);
  StreamWrite(stream, "a");
  StreamOpen(stream, StreamOutput);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"transfer", "close"}));
}

TEST_F(TextStreamTest, LineReaderConsumesLineEnds) {
  StreamOpen(stream, StreamInput);
  // The input is set after the open because the transfer function only reads it on demand; the
  // fourth call finds it exhausted and returns false.
  rec.input = "one\r\ntwo\nthree\rfour\r";
  std::string line;
  EXPECT_TRUE(StreamReadLine(stream, &line));
  EXPECT_EQ(line, "one");
  line.clear();
  EXPECT_TRUE(StreamReadLine(stream, &line));
  EXPECT_EQ(line, "two");
  line.clear();
  EXPECT_TRUE(StreamReadLine(stream, &line));  // a CR that no LF follows stays in the line
  EXPECT_EQ(line, "three\rfour");
  EXPECT_FALSE(StreamReadLine(stream, &line));
}

// 127 'a' plus the CR fill the first 128-byte buffer exactly, so the LF arrives only with the
// second refill; the reader must fetch it to pair it with the CR and consume it, or the next line
// would read as empty instead of "rest".
TEST_F(TextStreamTest, LineReaderTakesTheByteAfterCrFromTheNextBuffer) {
  StreamOpen(stream, StreamInput);
  rec.input = std::string(127, 'a') + "\r" + "\nrest\n";
  std::string line;
  EXPECT_TRUE(StreamReadLine(stream, &line));
  EXPECT_EQ(line, std::string(127, 'a'));
  line.clear();
  EXPECT_TRUE(StreamReadLine(stream, &line));
  EXPECT_EQ(line, "rest");
}

}  // namespace
