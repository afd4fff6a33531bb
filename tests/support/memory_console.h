// An in-memory console for tests: a cell grid with a cursor and a window, scripted key events,
// control events raised by hand, and a record of what the device asked of it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/console_io.h"

namespace test_support {

class MemoryConsole : public platform::ConsoleIo {
 public:
  MemoryConsole(int width, int height, std::uint16_t attributes = 0x07);

  // Test controls.
  int open_error = 0;                // nonzero: Open fails with this error number
  bool fixed_size = false;           // the size cannot change (like a terminal that keeps its size)
  std::vector<unsigned> beeps;       // frequency of each Beep
  std::vector<std::uint32_t> modes;  // every mode set, in order
  int info_queries = 0;              // GetScreenBufferInfo calls
  platform::ControlHandler handler = nullptr;

  platform::CellGrid& Grid() { return grid_; }
  const platform::CellGrid& Grid() const { return grid_; }
  platform::Coord Cursor() const { return cursor_; }
  void PlaceCursor(platform::Coord at) { cursor_ = at; }
  platform::SmallRect Window() const { return window_; }
  // The characters of row y, without trailing spaces.
  std::string Row(int y) const;

  void QueueInput(const platform::InputRecord& record) { input_.push_back(record); }
  // Queues key-down events for plain text (letters, digits, space; '\r' as Enter, '\b' as Backspace).
  void Type(std::string_view text);
  // Calls the installed control handler as the platform would; returns its answer.
  bool RaiseControl(std::uint32_t kind) { return handler != nullptr && handler(kind); }

  platform::Handle Open(bool input) override;
  void Close(platform::Handle handle) override;
  int LastError() const override { return last_error_; }
  bool GetScreenBufferInfo(platform::Handle handle, platform::ScreenBufferInfo& info) override;
  bool SetScreenBufferSize(platform::Handle handle, platform::Coord size) override;
  bool SetWindowInfo(platform::Handle handle, platform::SmallRect window) override;
  bool SetCursorPosition(platform::Handle handle, platform::Coord position) override;
  bool SetMode(platform::Handle handle, std::uint32_t mode) override;
  bool WriteOutput(platform::Handle handle, const platform::CharCell* cells, platform::Coord size,
                   platform::SmallRect region) override;
  bool ScrollScreenBuffer(platform::Handle handle, platform::SmallRect scroll, platform::SmallRect clip,
                          platform::Coord destination, platform::CharCell fill) override;
  bool ReadInput(platform::Handle handle, platform::InputRecord& record) override;
  bool SetCtrlHandler(platform::ControlHandler handler) override;
  void Beep(unsigned frequency, unsigned milliseconds) override;

 private:
  static constexpr platform::Handle kInputHandle = 3;
  static constexpr platform::Handle kOutputHandle = 7;
  bool Valid(platform::Handle handle);

  platform::CellGrid grid_;
  platform::Coord cursor_;
  platform::SmallRect window_;
  std::uint16_t attributes_;
  std::deque<platform::InputRecord> input_;
  int last_error_ = 0;
};

}  // namespace test_support
