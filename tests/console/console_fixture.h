// A console device bound to an in-memory console of 20 columns by 5 rows, with the standard
// streams opened on it as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "support/memory_console.h"

class ConsoleTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 20;
  static constexpr int kHeight = 5;

  void SetUp() override {
    platform::UseConsole(&screen);
    console::ResetConsoleDevice();
    console::ConsoleProgram = true;
    console::PendingIoError = 0;
    console::ConsoleDeviceStart();  // opens Input and Output on the console
    ASSERT_EQ(console::PendingIoError, 0);
  }

  void TearDown() override {
    platform::UseConsole(nullptr);
    console::ResetConsoleDevice();
    console::ConsoleProgram = false;
    console::Input = {};
    console::Output = {};
  }

  // Writes text to the output stream and hands it to the device, as a flush does.
  static void Print(std::string_view text) {
    console::StreamWrite(console::Output, text);
    console::StreamFlush(console::Output);
  }

  std::string Row(int y) const { return screen.Row(y); }
  std::uint8_t AttributeAt(int x, int y) const { return screen.Grid().At(x, y).Attributes; }

  test_support::MemoryConsole screen{kWidth, kHeight};
};
