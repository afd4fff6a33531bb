// Drives the console device as a program does, on an in-memory console of any size: output of
// any bytes, colours, sizes, cursor moves, scrolls and line input from key bytes as a terminal
// sends them, read by the terminal console's own key reader. The terminal's shadow screen follows
// every cell the device writes. Names the first rule that was broken. The console fuzz target
// runs it on every input; a finding, once mended, keeps its minimised input as a test under tests/.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/key_decoder.h"
#include "platform/key_reader.h"
#include "platform/screen_renderer.h"
#include "support/memory_console.h"

namespace fuzz {

// An in-memory console whose keys come from bytes as a terminal sends them, in chunks as reads
// deliver them, and whose cell writes are drawn on the terminal's shadow screen as well.
class KeyBytesConsole final : public test_support::MemoryConsole {
 public:
  KeyBytesConsole(int width, int height, std::vector<std::uint8_t> keys, std::size_t chunk)
      : MemoryConsole(width, height), keys_(std::move(keys)), chunk_(chunk == 0 ? 1 : chunk) {
    terminal_.Reset(width, height, {});
  }

  // As the terminal console reads: a sequence cut short waits for the next chunk, and with none
  // left it is decoded as it stands (the Escape timeout ran out).
  bool ReadInput(platform::Handle handle, platform::InputRecord& record) override {
    if (handle != console::ConsoleIn) return false;
    return reader_.Next(std::chrono::milliseconds(-1), record) == platform::KeyWait::kKey;
  }

  bool SetScreenBufferSize(platform::Handle handle, platform::Coord size) override {
    const bool done = MemoryConsole::SetScreenBufferSize(handle, size);
    if (done && (size.X != terminal_.Grid().Width() || size.Y != terminal_.Grid().Height())) {
      // The terminal starts over blank at the new size and is drawn again from the cells kept.
      terminal_.Reset(size.X, size.Y, Cursor());
      for (int y = 0; y < Grid().Height(); ++y) terminal_.Write(0, y, &Grid().At(0, y), Grid().Width());
    }
    return done;
  }
  bool SetCursorPosition(platform::Handle handle, platform::Coord position) override {
    const bool done = MemoryConsole::SetCursorPosition(handle, position);
    if (done) terminal_.SetCursor(position);
    return done;
  }
  bool WriteOutput(platform::Handle handle, const platform::CharCell* cells, platform::Coord size,
                   platform::SmallRect region) override {
    const bool done = MemoryConsole::WriteOutput(handle, cells, size, region);
    if (done) terminal_.Write(region.Left, region.Top, cells, size.X);
    return done;
  }
  bool ScrollScreenBuffer(platform::Handle handle, platform::SmallRect scroll, platform::SmallRect clip,
                          platform::Coord destination, platform::CharCell fill) override {
    const bool done = MemoryConsole::ScrollScreenBuffer(handle, scroll, clip, destination, fill);
    if (done) terminal_.Scroll(scroll, clip, destination, fill);
    return done;
  }
  void Beep(unsigned frequency, unsigned milliseconds) override {
    MemoryConsole::Beep(frequency, milliseconds);
    terminal_.Bell();
  }

  // The terminal's bytes since the last call.
  std::string TakeTerminalOutput() { return terminal_.TakeOutput(); }
  // The first promise of the decoder broken so far, or empty.
  const std::string& DecoderBroken() const { return broken_; }
  // Empty when the terminal's shadow screen shows what the console holds.
  std::string ShadowBroken() const {
    const platform::CellGrid& shown = terminal_.Grid();
    if (shown.Width() != Grid().Width() || shown.Height() != Grid().Height()) return "the shadow screen's size";
    for (int y = 0; y < shown.Height(); ++y) {
      for (int x = 0; x < shown.Width(); ++x) {
        if (!(shown.At(x, y) == Grid().At(x, y))) return "the shadow screen differs from the console's cells";
      }
    }
    return "";
  }

 private:
  // The next chunk of key bytes, at once: the input never waits, and ends with the last chunk.
  platform::Arrival ReadMore(std::string& bytes) {
    if (next_ >= keys_.size()) return platform::Arrival::kEnded;
    const std::size_t n = std::min(chunk_, keys_.size() - next_);
    bytes.append(keys_.begin() + static_cast<std::ptrdiff_t>(next_),
                 keys_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    return platform::Arrival::kBytes;
  }

  // The decoder, with a check of each of its promises on every answer.
  platform::DecodeResult Decode(std::span<const std::uint8_t> pending, bool final) {
    const platform::DecodeResult key = platform::DecodeKey(pending, final);
    using platform::DecodeStatus;
    if (key.consumed > pending.size()) broken_ = "the decoder consumed more bytes than it had";
    if (key.status != DecodeStatus::kNeedMore && key.consumed == 0) broken_ = "the decoder consumed nothing";
    if (key.status == DecodeStatus::kNeedMore && key.consumed != 0) broken_ = "the decoder waits but consumed bytes";
    if (final && !pending.empty() && key.status == DecodeStatus::kNeedMore) broken_ = "the decoder waits at the end";
    if (key.status == DecodeStatus::kKey && (!key.record.KeyDown || key.record.EventType != platform::kKeyEvent)) {
      broken_ = "the decoder made a record that is no key-down event";
    }
    if (!broken_.empty()) {  // skip every byte, and wait for none
      return pending.empty() ? platform::DecodeResult{}
                             : platform::DecodeResult{DecodeStatus::kDropped, pending.size(), {}};
    }
    return key;
  }

  std::vector<std::uint8_t> keys_;
  std::size_t chunk_;
  std::size_t next_ = 0;
  platform::KeyReader reader_{
      [this](std::chrono::milliseconds, std::string& bytes) { return ReadMore(bytes); },
      [this](std::span<const std::uint8_t> pending, bool final) { return Decode(pending, final); }};
  platform::ScreenRenderer terminal_;
  std::string broken_;
};

// Runs the script the input describes on a fresh console device; the first rule broken, or empty.
inline std::string PlayConsole(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange(1, 300);
  const int height = in.ConsumeIntegralInRange(1, 120);
  const std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(1, 16);
  std::vector<std::uint8_t> keys = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 512));
  KeyBytesConsole screen(width, height, std::move(keys), chunk);

  platform::UseConsole(&screen);
  console::ResetConsoleDevice();
  console::ConsoleProgram = true;
  console::PendingIoError = 0;
  console::ConsoleDeviceStart();  // opens Input and Output on the console

  std::string broken;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0 && broken.empty(); ++step) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: {
        const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 400));
        console::StreamWrite(console::Output, bytes);
        console::StreamFlush(console::Output);
        break;
      }
      case 1: console::StreamWriteLineEnd(console::Output); break;
      case 2: console::SetTextColor(in.ConsumeIntegral<std::uint8_t>()); break;
      case 3: {
        const int columns = in.ConsumeIntegralInRange(-2, 400);
        console::SetScreenSize(columns, in.ConsumeIntegralInRange(-2, 200));
        break;
      }
      case 4: {
        const int x = in.ConsumeIntegral<std::int16_t>();
        console::SetCursor(x, in.ConsumeIntegral<std::int16_t>());
        break;
      }
      case 5: {
        const bool down = in.ConsumeBool();
        const auto left = in.ConsumeIntegral<std::uint16_t>();
        const auto top = in.ConsumeIntegral<std::uint16_t>();
        const auto right = in.ConsumeIntegral<std::uint16_t>();
        const auto bottom = in.ConsumeIntegral<std::uint16_t>();
        console::ScrollWindow(down, left, top, right, bottom, in.ConsumeIntegral<std::uint16_t>());
        break;
      }
      case 6: console::RawOutput = !console::RawOutput; break;
      case 7: {
        std::string line;
        console::StreamReadLine(console::Input, &line);
        break;
      }
      case 8: console::ReadKeyCode(); break;
      case 9: console::ReadScreenState(); break;
    }
    console::PendingIoError = 0;
    screen.TakeTerminalOutput();
    broken = screen.DecoderBroken();
  }
  if (broken.empty()) broken = screen.ShadowBroken();

  platform::UseConsole(nullptr);
  console::ResetConsoleDevice();
  console::ConsoleProgram = false;
  console::Input = {};
  console::Output = {};
  return broken;
}

}  // namespace fuzz
