// Small modules that make sound, for tests of the render loop and the player interface.
#include "engine/playable_module.h"

#include <algorithm>
#include <cmath>

namespace player::test {

tools::XmModule PlayableModule(std::uint16_t rows, std::vector<std::uint8_t> orders, std::uint16_t speed,
                               std::uint16_t tempo) {
  using namespace tools;
  XmModule module;
  module.Speed = speed;
  module.Tempo = tempo;
  module.Orders = orders;
  XmInstrument instrument;
  instrument.Name = "square";
  XmSample sample;
  // One 64-frame square wave cycle, 32 frames at +12000 then 32 at -12000, looped over its whole
  // length so notes sound for as long as they are held.
  for (int i = 0; i < 64; ++i) sample.Frames.push_back(static_cast<std::int16_t>(i < 32 ? 12000 : -12000));
  sample.LoopStart = 0;
  sample.LoopLength = 64;
  sample.LoopType = 1;
  instrument.Samples.push_back(sample);
  module.Instruments.push_back(instrument);
  // The pattern count is the highest order index plus 1, so `orders` must not be empty.
  const std::uint8_t patterns = *std::max_element(orders.begin(), orders.end()) + 1;
  module.Patterns.resize(patterns);
  for (std::uint8_t p = 0; p < patterns; ++p) {
    module.Patterns[p].Rows = rows;
    for (std::uint16_t row = 0; row < rows; ++row) {
      CellAt(module, p, row, 1);  // make the row exist
      if (row % 4 == 0) {
        // Notes on rows 0, 8, 16… go to channel 0, those on rows 4, 12… to channel 1; for example,
        // pattern 1 row 4 gets note 49 + 5 + 4 = 58.
        XmCell& cell = CellAt(module, p, row, row % 8 == 0 ? 0 : 1);
        cell.Note = static_cast<std::uint8_t>(49 + p * 5 + row % 12);
        cell.Instrument = 1;
      }
    }
  }
  return module;
}

std::vector<std::uint8_t> PlayableBytes(std::uint16_t rows, std::vector<std::uint8_t> orders, std::uint16_t speed,
                                        std::uint16_t tempo) {
  return tools::WriteXm(PlayableModule(rows, std::move(orders), speed, tempo)).Bytes;
}

}  // namespace player::test
