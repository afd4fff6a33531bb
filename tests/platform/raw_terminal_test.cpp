// A terminal's window size as the programs take it: as reported, and no larger than a screen
// can be, whatever the terminal claims.
#include "platform/raw_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(WindowSize, IsTakenAsReportedUpToTheLargestScreen) {
  int controller = -1;
  int terminal = -1;
  if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  struct Case {
    unsigned short columns, rows;
    int width, height;
  };
  for (const Case& c : {Case{120, 25, 120, 25}, Case{65535, 65535, kLargestWindowWidth, kLargestWindowHeight},
                        Case{1001, 40, kLargestWindowWidth, 40}, Case{80, 501, 80, kLargestWindowHeight}}) {
    const winsize size{c.rows, c.columns, 0, 0};
    ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(WindowSize(terminal, width, height));
    EXPECT_EQ(width, c.width) << c.columns << "x" << c.rows;
    EXPECT_EQ(height, c.height) << c.columns << "x" << c.rows;
  }
  const winsize none{0, 0, 0, 0};
  ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &none), 0);
  int width = 0;
  int height = 0;
  EXPECT_FALSE(WindowSize(terminal, width, height)) << "a terminal that gives no size";
  close(controller);
  close(terminal);
}

}  // namespace
}  // namespace platform
