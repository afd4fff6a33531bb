// The runtime's exit paths: the run-time error line, IoCheck, module order, and the control
// handler's decisions. Paths that end the process run in death tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "console_fixture.h"

namespace {

using namespace console;

// The code is right-aligned in three places and the address shown as eight uppercase hex digits; a
// wider address keeps only its low 32 bits, so 0x12345678ABCD prints as 5678ABCD.
TEST(RunErrorLineTest, PlacesNumberAndAddress) {
  const auto text = [](std::int32_t code, std::uintptr_t address) {
    const auto line = RunErrorLine(code, address);
    return std::string(line.data(), line.size());
  };
  EXPECT_EQ(text(6, 0x00401A2F), "Runtime error   6 at 00401A2F");
  EXPECT_EQ(text(105, 0xDEADBEEF), "Runtime error 105 at DEADBEEF");
  EXPECT_EQ(text(42, 0x12345678ABCDull), "Runtime error  42 at 5678ABCD");
}

// Child processes of death tests report on stderr, where the test can match it.
void StdoutToStderr() { dup2(2, 1); }

void Say(const char* what) { std::fputs(what, stderr); }
void StartA() { Say("start A;"); }
void StartB() { Say("start B;"); }
void FinishA() { Say("finish A;"); }
void FinishB() { Say("finish B;"); }

// The entry with null functions is skipped. Start functions run in array order, and on exit the
// finish functions run in reverse before the process ends with the given code; the anchored
// pattern allows nothing else on stderr.
TEST(RuntimeDeathTest, ModulesStartInOrderAndFinishInReverse) {
  static constexpr RuntimeModule modules[] = {
      {"a", StartA, FinishA}, {"none", nullptr, nullptr}, {"b", StartB, FinishB}};
  EXPECT_EXIT(
      {
        RuntimeStart(modules);
        RuntimeExit(3);
      },
      ::testing::ExitedWithCode(3), "^start A;start B;finish B;finish A;$");
}

// "pending" waits in the output buffer when IoCheck ends the process with code 105. The error line
// goes to standard output, which is redirected to stderr here, and must be the only text there,
// ending in CR LF.
TEST_F(ConsoleTest, IoCheckEndsWithTheErrorLineAfterPendingOutput) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        StreamWrite(Output, "pending");
        PendingIoError = 105;
        IoCheck();
      },
      ::testing::ExitedWithCode(105), "^Runtime error 105 at [0-9A-F]{8}\r\n$");
  // The parent's screen stays blank, since only the child wrote anything.
  EXPECT_EQ(screen.Row(0), "");  // the death test ran in a child
}

// With no pending error IoCheck returns and the test goes on.
TEST_F(ConsoleTest, IoCheckWithoutErrorGoesOn) {
  IoCheck();
  SUCCEED();
}

struct BreakCase {
  const char* name;
  std::uint32_t kind;
  bool enabled;
  BreakHookFn hook;
  bool answer;
};

class BreakHandlerTest : public ConsoleTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakHandlerTest, Answers) {
  const BreakCase& c = GetParam();
  BreakEnabled = c.enabled;
  BreakHook = c.hook;
  EXPECT_EQ(ConsoleBreakHandler(c.kind), c.answer);
}

bool Accept(std::uint32_t) { return true; }
bool Decline(std::uint32_t) { return false; }

// With break disabled, kinds 0, 1 and 2 answer true whatever the hook, even one that declines.
// Kinds 5 and 6 answer false in either state, leaving the event to the platform.
INSTANTIATE_TEST_SUITE_P(ConsoleBreakHandler, BreakHandlerTest,
                         ::testing::Values(BreakCase{"HookTakesTheEvent", 1, true, Accept, true},
                                           BreakCase{"DisabledCtrlC", 0, false, nullptr, true},
                                           BreakCase{"DisabledCtrlBreak", 1, false, nullptr, true},
                                           BreakCase{"DisabledClose", 2, false, Decline, true},
                                           BreakCase{"LogoffGoesToThePlatform", 5, true, nullptr, false},
                                           BreakCase{"ShutdownGoesToThePlatform", 6, false, Decline, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With break enabled as start-up leaves it, each of kinds 0, 1 and 2 ends the process with exit
// code 0.
TEST_F(ConsoleTest, EnabledBreakEndsTheProgramWithCodeZero) {
  for (std::uint32_t kind : {0u, 1u, 2u}) {
    EXPECT_EXIT(ConsoleBreakHandler(kind), ::testing::ExitedWithCode(0), "") << kind;
  }
}

TEST_F(ConsoleTest, StartUpInstallsTheBreakHandler) { EXPECT_EQ(screen.handler, &ConsoleBreakHandler); }

// Without the console-program flag, start-up turns break off and does not bind Output, whose open
// operation stays as it was.
TEST(ConsoleDeviceStartTest, WithoutConsoleProgramOnlyDisablesBreak) {
  ResetConsoleDevice();
  ConsoleProgram = false;
  TextStream before = Output;
  ConsoleDeviceStart();
  EXPECT_FALSE(BreakEnabled);
  EXPECT_EQ(Output.OpenOp, before.OpenOp);
  ResetConsoleDevice();
}

}  // namespace
