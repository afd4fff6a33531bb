// An in-memory console for tests: a cell grid with a cursor and a window, scripted key events,
// control events raised by hand, and a record of what the device asked of it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/console_io.h"

namespace platform {

class MemoryConsole : public ConsoleIo {
 public:
  MemoryConsole(int width, int height, std::uint16_t attributes = 0x07);

  // Test controls.
  int open_error = 0;            // nonzero: Open fails with this error number
  bool fixed_size = false;       // the size cannot change (like a terminal that keeps its size)
  std::vector<unsigned> beeps;   // frequency of each Beep
  std::vector<std::uint32_t> modes;  // every mode set, in order
  int info_queries = 0;          // GetScreenBufferInfo calls
  ControlHandler handler = nullptr;

  CellGrid& Grid() { return grid_; }
  const CellGrid& Grid() const { return grid_; }
  Coord Cursor() const { return cursor_; }
  void PlaceCursor(Coord at) { cursor_ = at; }
  SmallRect Window() const { return window_; }
  // The characters of row y, without trailing spaces.
  std::string Row(int y) const;

  void QueueInput(const InputRecord& record) { input_.push_back(record); }
  // Queues key-down events for plain text (letters, digits, space; '\r' as Enter, '\b' as Backspace).
  void Type(std::string_view text);
  // Calls the installed control handler as the platform would; returns its answer.
  bool RaiseControl(std::uint32_t kind) { return handler != nullptr && handler(kind); }

  Handle Open(bool input) override;
  void Close(Handle handle) override;
  int LastError() const override { return last_error_; }
  bool GetScreenBufferInfo(Handle handle, ScreenBufferInfo& info) override;
  bool SetScreenBufferSize(Handle handle, Coord size) override;
  bool SetWindowInfo(Handle handle, SmallRect window) override;
  bool SetCursorPosition(Handle handle, Coord position) override;
  bool SetMode(Handle handle, std::uint32_t mode) override;
  bool WriteOutput(Handle handle, const CharCell* cells, Coord size, SmallRect region) override;
  bool ScrollScreenBuffer(Handle handle, SmallRect scroll, SmallRect clip, Coord destination,
                          CharCell fill) override;
  bool ReadInput(Handle handle, InputRecord& record) override;
  bool SetCtrlHandler(ControlHandler handler) override;
  void Beep(unsigned frequency, unsigned milliseconds) override;

 private:
  static constexpr Handle kInputHandle = 3;
  static constexpr Handle kOutputHandle = 7;
  bool Valid(Handle handle);

  CellGrid grid_;
  Coord cursor_;
  SmallRect window_;
  std::uint16_t attributes_;
  std::deque<InputRecord> input_;
  int last_error_ = 0;
};

}  // namespace platform
