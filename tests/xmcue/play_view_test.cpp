// The live view's model drawn into cells, and the screen updates that send only what changed.
#include "program/xmcue/play_view.h"

#include <gtest/gtest.h>

namespace xmcue {
namespace {

std::string RowText(const platform::CellGrid& grid, int y) {
  std::string text;
  for (int x = 0; x < grid.Width(); ++x) text += static_cast<char>(grid.At(x, y).Char);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

PlayViewModel Model() {
  PlayViewModel model;
  model.FileName = "songs/tune.xm";
  model.FileNumber = 2;
  model.FileCount = 3;
  model.Title = "A Title";
  model.Channels = 8;
  model.Order = 3;
  model.SongLength = 20;
  model.Row = 17;
  model.PatternRows = 64;
  model.ElapsedMs = 65500;
  model.PassMs = 190000;
  model.Progress = 0.25;
  model.Volume = 21;
  return model;
}

TEST(PlayViewTest, ShowsTheSongItsPositionTimeAndControls) {
  PlayViewModel model = Model();
  platform::CellGrid grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 0), " xmcue  songs/tune.xm  (2 of 3)");
  EXPECT_EQ(RowText(grid, 1), " A Title");
  EXPECT_EQ(RowText(grid, 3), " Channels 8   Order 3/20   Row 17/64");
  EXPECT_EQ(RowText(grid, 4), " Time 1:05 / 3:10");
  EXPECT_NE(RowText(grid, 5).find("25%"), std::string::npos);
  EXPECT_EQ(RowText(grid, 10), " Volume 21/25    Playing");
  EXPECT_NE(RowText(grid, 12).find("space pause"), std::string::npos);

  model.Status = PlayStatus::kPaused;
  model.FileCount = 1;
  model.Looping = true;
  grid = DrawPlayView(model, 80, 24);
  EXPECT_EQ(RowText(grid, 0), " xmcue  songs/tune.xm");
  EXPECT_EQ(RowText(grid, 4), " Time 1:05 / 3:10  (repeating)");
  EXPECT_EQ(RowText(grid, 10), " Volume 21/25    Paused");

  // A small window shows what fits and nothing beyond it.
  grid = DrawPlayView(model, 20, 5);
  EXPECT_EQ(grid.Width(), 20);
  EXPECT_EQ(grid.Height(), 5);
  EXPECT_EQ(RowText(grid, 3), " Channels 8   Order");
}

TEST(PlayViewTest, ScreenUpdatesSendOnlyWhatChanged) {
  PlayScreen screen;
  PlayViewModel model = Model();
  const std::string first = screen.Update(DrawPlayView(model, 80, 24));
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // a clear screen, then everything
  EXPECT_NE(first.find("A Title"), std::string::npos);

  EXPECT_EQ(screen.Update(DrawPlayView(model, 80, 24)), "");  // nothing changed, nothing sent

  model.Row = 18;
  const std::string next = screen.Update(DrawPlayView(model, 80, 24));
  EXPECT_NE(next.find('8'), std::string::npos);
  EXPECT_EQ(next.find("A Title"), std::string::npos);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(next.size(), 40u);

  // A new window size starts over.
  EXPECT_EQ(screen.Update(DrawPlayView(model, 100, 30)).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

}  // namespace
}  // namespace xmcue
