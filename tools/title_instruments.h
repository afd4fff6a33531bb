// The title song's instruments: drums, bass, lead, pad, arpeggio, bell, stab and two effects,
// each synthesised in code as one 8-bit sample with its envelopes.
#pragma once

#include <vector>

#include "composition.h"

namespace tools {

// Instrument numbers as the patterns name them.
enum TitleInstrument : int {
  kKick = 1,
  kSnare,
  kClap,
  kClosedHat,
  kOpenHat,
  kShaker,
  kCrash,
  kTom,
  kBoom,
  kBass,
  kLead,
  kEcho,
  kPad,
  kArp,
  kBell,
  kStab,
  kRiser,
  kZap,
  kInstrumentsWithSamples = kZap,
  kInstrumentCount = 20,  // the last two have no sample
};

// The 20 instruments. The crash cymbal's sample is `crash_frames` long, the one length the
// generator tunes to give the module its exact size.
std::vector<SongInstrument> TitleInstruments(int crash_frames);

}  // namespace tools
