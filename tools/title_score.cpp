// The title song, note by note. A minor, 125 beats a minute, a row to the sixteenth note and
// a bar to 16 rows; each pattern is four bars.
//
//   pattern 1  intro       Am  F   C   G    pad and arpeggio, then bass, beat and a riser
//   pattern 0  theme       Am  F   C   G    the tune over the full beat; played twice, twice
//   pattern 2  second      F   G   Em  Am   open hats, shaker, gated stab, gliding tune
//   pattern 3  theme       Dm  F   G   E    climbs to the dominant; tom fill and riser
//   pattern 4  breakdown   Dm  Am  F   E    half-time, the bell sings, tremolo pad
//   pattern 5  turnaround  F   E            two bars of snare roll, then a break to the intro
#include "title_score.h"

#include <string>

#include "score.h"
#include "title_instruments.h"

namespace tools {
namespace {

enum Channel : int {
  kKickCh,
  kSnareCh,
  kClapCh,
  kHatCh,
  kOpenHatCh,
  kShakerCh,
  kCrashCh,
  kTomCh,  // toms, the sub drop and the pattern break
  kBassCh,
  kLeadCh,
  kEchoCh,  // the lead's (or the bell's) echo, a dotted eighth later, left and right by turns
  kBellCh,
  kPad1Ch,
  kPad2Ch,
  kPad3Ch,
  kArpCh,
  kStabCh,
  kFxCh,  // riser and zaps
};
static_assert(kFxCh + 1 == kTitleChannels);

constexpr std::uint8_t kC4 = 49;

constexpr std::uint8_t Volume(int v) { return static_cast<std::uint8_t>(0x10 + v); }

#define KICK                                              \
  {'x', {kC4, kKick}}, {'o', {kC4, kKick, Volume(40)}}, { \
    'g', { kC4, kKick, Volume(30), 9, 0x02 }              \
  } /* a ghost that starts past the attack */
#define SNARE                        \
  {'x', {kC4, kSnare}}, {            \
    'o', { kC4, kSnare, Volume(16) } \
  }
#define CLAP                          \
  {'x', {kC4, kClap}}, {              \
    'f', { kC4, kClap, 0, 0xE, 0xD1 } \
  } /* a tick late: a flam */
#define HATS                              \
  {'x', {kC4, kClosedHat, Volume(44)}}, { \
    'o', { kC4, kClosedHat, Volume(22) }  \
  }
#define OPEN_HAT           \
  {                        \
    'x', { kC4, kOpenHat } \
  }
#define SHAKER                         \
  {'x', {kC4, kShaker, Volume(30)}}, { \
    'o', { kC4, kShaker, Volume(16) }  \
  }
#define CRASH            \
  {                      \
    'x', { kC4, kCrash } \
  }

// One bar of arpeggio: eighth notes from `low` and the octave above by turns, each rolling
// through its chord twice a row (`chord`: 037 minor, 047 major).
std::string ArpBar(const std::string& low, const std::string& high, const std::string& chord,
                   const std::string& volume = "") {
  const std::string mods = (volume.empty() ? "" : ":" + volume) + ":" + chord + ":~ ";
  std::string bar;
  for (int i = 0; i < 4; ++i) bar += low + "/2" + mods + high + "/2" + mods;
  return bar;
}

void Pads(SongPattern& p, const char* low, const char* middle, const char* high) {
  WriteTrack(p, kPad1Ch, kPad, low);
  WriteTrack(p, kPad2Ch, kPad, middle);
  WriteTrack(p, kPad3Ch, kPad, high);
}

void LeadWithEcho(SongPattern& p, int channel, int instrument, const char* line) {
  WriteTrack(p, channel, instrument, line);
  WriteEcho(p, channel, kEchoCh, kEcho, 3, 3, 12);
}

// Am F C G: the tune over the full beat.
SongPattern Theme() {
  SongPattern p(kTitleRows, kTitleChannels);
  WriteBeat(p, kKickCh, "x...x...x...x... x...x...x...x... x...x...x...x... x...x...x...x.x.", {KICK});
  WriteBeat(p, kSnareCh, "....x.......x... ....x.......x..o ....x.......x... ....x.....o.x.oo", {SNARE});
  WriteBeat(p, kClapCh, "....x.......x... ....x.......x... ....x.......x... ....x.......f...", {CLAP});
  WriteBeat(p, kHatCh, ".oxo.oxo.oxo.oxo .oxo.oxo.oxo.oxo .oxo.oxo.oxo.oxo .oxo.oxo.oxo.ox.", {HATS});
  WriteBeat(p, kOpenHatCh, "................ ..............x. ................ ..............x.", {OPEN_HAT});
  WriteBeat(p, kCrashCh, "x............... ................ ................ ................", {CRASH});
  WriteTrack(p, kBassCh, kBass,
             "A2/2 A3/2 A2/2 A3/2 A2/2 A3/2 G2/2 G3/2 | F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 F3/2 G3/2:x:310 |"
             "C3/2 C4/2 C3/2 C4/2 C3/2 C4/2 C3/2 B2/2 | G2/2 G3/2 G2/2 G3/2 G2/2 G3/2 G2/2 E3/2");
  LeadWithEcho(p, kLeadCh, kLead,
               "A5/3 E5/3 A5/2 B5/2 C6/4 B5/2 | A5/3 F5/3 A5/2 C6/2 A5/4 G5/2 |"
               "G5/3 E5/3 G5/2 C6/2 E6/4 D6/2 | D6/6:~:446 C6/2 B5/4 G5/2 ^/2");
  // The bell doubles the second half a third below.
  WriteTrack(p, kBellCh, kBell,
             "-/32 | E5/3:v26 C5/3:v22 E5/2:v26 G5/2:v26 C6/4:v30 B5/2:v26 |"
             "B5/6:v30 A5/2:v26 G5/4:v26 D5/2:v22 ^/2");
  Pads(p, "A3/32:p4 | G3/32:p4", "C4/48:p8 | B3/16:p8", "E4/16:pC | F4/16:pC | E4/16:pC | D4/16:pC");
  WriteTrack(p, kArpCh, kArp,
             ArpBar("A4", "A5", "037") + "|" + ArpBar("F4", "F5", "047") + "|" + ArpBar("C5", "C6", "047") + "|" +
                 ArpBar("G4", "G5", "047"));
  WriteTrack(p, kFxCh, 0, "^");  // a riser before the theme ends on its downbeat
  return p;
}

// Am F C G: pad and arpeggio alone, then bass and beat, a snare roll and a riser into the
// theme. The tune of the turnaround comes to rest on its first note.
SongPattern Intro() {
  SongPattern p(kTitleRows, kTitleChannels);
  WriteBeat(p, kKickCh, "................ ................ x...x...x...x... x...x...x...x...", {KICK});
  WriteTrack(p, kSnareCh, kSnare,
             "-/48 | C4:v14:903 - C4:v18 - C4:v22 - C4:v26 - C4:v30 C4:v34 C4:v38 C4:v42 C4:v46 C4:v50 "
             "C4:v56:E93 C4:v62:E93");
  WriteBeat(p, kHatCh, "................ ................ ..x...x...x...x. .oxo.oxo.oxo.oxo", {HATS});
  WriteBeat(p, kShakerCh, "..o...o...o...o. ..o...o...o...o. o.x.o.x.o.x.o.x. o.x.o.x.o.x.oxox", {SHAKER});
  WriteBeat(p, kCrashCh, "x............... ................ ................ ................", {CRASH});
  WriteTrack(p, kTomCh, kBoom, "A2/16:~:202");
  WriteTrack(p, kBassCh, kBass,
             "-/32 | C3/2 C4/2 C3/2 C4/2 C3/2 C4/2 C3/2 B2/2 | G2/2 G3/2 G2/2 G3/2 G2/2 G3/2 G2/2 G3/2");
  // Vibrato and a fade on the held note, then a run up into the theme.
  LeadWithEcho(p, kLeadCh, kLead, "A5/12:~:601 ^/4 | -/16 | -/16 | -/8 B4/2 D5/2 E5/2 G5/2");
  Pads(p, "A3/32:p4 | G3/32:p4", "C4/48:p8 | B3/16:p8", "E4/16:pC | F4/16:pC | E4/16:pC | D4/16:pC");
  WriteTrack(p, kArpCh, kArp,
             ArpBar("A4", "A5", "037", "v10") + "|" + ArpBar("F4", "F5", "047", "v11") + "|" +
                 ArpBar("C5", "C6", "047") + "|" + ArpBar("G4", "G5", "047"));
  // The riser climbs and swells; the theme's downbeat releases it.
  WriteTrack(p, kFxCh, kRiser, "^/48 | C3/16:v04:~:+3:103");
  return p;
}

// F G Em Am: open hats on the off-beats, a shaker, the stab gated in sixteenths, and a tune that
// glides down into its last bar.
SongPattern SecondTheme() {
  SongPattern p(kTitleRows, kTitleChannels);
  WriteBeat(p, kKickCh, "x...x...x...x... x...x...x...x... x...x...x...x... x...x...x...x...", {KICK});
  WriteBeat(p, kClapCh, "....x.......x... ....x.......x... ....x.......x... ....x.......x.x.", {CLAP});
  WriteBeat(p, kShakerCh, "oxoxoxoxoxoxoxox oxoxoxoxoxoxoxox oxoxoxoxoxoxoxox oxoxoxoxoxoxoxox", {SHAKER});
  WriteBeat(p, kOpenHatCh, "..x...x...x...x. ..x...x...x...x. ..x...x...x...x. ..x...x...x...x.", {OPEN_HAT});
  WriteBeat(p, kCrashCh, "x............... ................ ................ ................", {CRASH});
  // The last note changes pitch without a new attack.
  WriteTrack(p, kBassCh, kBass,
             "F2/3 F2/3 F3/2 F2/3 F2/3 F3/2 | G2/3 G2/3 G3/2 G2/3 G2/3 G3/2 |"
             "E2/3 E2/3 E3/2 E2/3 E2/3 E3/2 | A2/3 A2/3 A3/2 A2/3 C3/3 E3/2:x:g0");
  LeadWithEcho(p, kLeadCh, kLead,
               "A5/4 C6/4 F6/6 E6/2 | D6/8:~:446 B5/4 G5/4 | G5/4 B5/4 E6/6 D6/2 | C6/6:x:306:~ B5/2 A5/8:~:446");
  Pads(p, "F3/16:p4 | G3/32:p4 | A3/16:p4", "A3/16:p8 | B3/32:p8 | C4/16:p8", "C4/16:pC | D4/16:pC | E4/32:pC");
  WriteTrack(p, kArpCh, kArp,
             ArpBar("F4", "F5", "047") + "|" + ArpBar("G4", "G5", "047") + "|" + ArpBar("E4", "E5", "037") + "|" +
                 ArpBar("A4", "A5", "037"));
  WriteTrack(p, kStabCh, kStab, "C5/16 | D5/16 | B4/16 | E5/14 E5/2:EC3");
  // Zaps thrown left and right.
  WriteTrack(p, kFxCh, kZap, "C4/16:840 | -/16 | G4/16:8C0 | -/12 C4/2:E93 C4/2:E93");
  return p;
}

// Dm F G E: the theme's answer, climbing to the dominant, with a tom fill and a riser.
SongPattern Climb() {
  SongPattern p(kTitleRows, kTitleChannels);
  WriteBeat(p, kKickCh, "x...x...x...x... x...x...x...x... x...x...x...x... x...x...x.x.x.x.", {KICK});
  WriteBeat(p, kSnareCh, "....x.......x... ....x.......x..o ....x.......x... ....x...........", {SNARE});
  WriteBeat(p, kClapCh, "....x.......x... ....x.......x... ....x.......x... ....x...........", {CLAP});
  WriteBeat(p, kHatCh, ".oxo.oxo.oxo.oxo .oxo.oxo.oxo.oxo .oxo.oxo.oxo.oxo .oxo.oxo........", {HATS});
  WriteBeat(p, kCrashCh, "x............... ................ ................ ................", {CRASH});
  // Toms from high to low, left to right, each dropping in pitch.
  WriteTrack(p, kTomCh, kTom, "-/48 | -/8 C4/2:p3:208 A3/2:p6:208 F3/2:pA:208 D3/2:pD:208");
  WriteTrack(p, kBassCh, kBass,
             "D2/2 D3/2 D2/2 D3/2 D2/2 D3/2 D2/2 C3/2 | F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 |"
             "G2/2 G3/2 G2/2 G3/2 G2/2 G3/2 G2/2 G3/2 | E2/2 E3/2 E2/2 E3/2 E2/2 E3/2 G#2/2 B2/2");
  LeadWithEcho(p, kLeadCh, kLead,
               "F5/4 A5/4 D6/6 C6/2 | C6/6 A5/2 F5/4 A5/4 | B5/4 D6/4 G6/6 F6/2 | E6/8:~:446 D6/2 C6/2 B5/2 G#5/2");
  Pads(p, "A3/32:p4 | G3/16:p4 | G#3/16:p4", "D4/16:p8 | C4/16:p8 | B3/32:p8", "F4/32:pC | D4/16:pC | E4/16:pC");
  WriteTrack(p, kArpCh, kArp,
             ArpBar("D4", "D5", "037") + "|" + ArpBar("F4", "F5", "047") + "|" + ArpBar("G4", "G5", "047") + "|" +
                 ArpBar("E4", "E5", "047"));
  WriteTrack(p, kStabCh, kStab, "A4/16 | C5/16 | D5/16 | B4/14 ^/2");
  WriteTrack(p, kFxCh, kRiser, "-/48 | C3/16:v04:~:+3:103");
  return p;
}

// Dm Am F E: half time. The bell takes the tune, the pad trembles on the dominant.
SongPattern Breakdown() {
  SongPattern p(kTitleRows, kTitleChannels);
  WriteBeat(p, kKickCh, "x.........g..... x............... x.........g..... x.......x...x.x.", {KICK});
  WriteBeat(p, kClapCh, "........x....... ........x....... ........x....... ........x.......", {CLAP});
  WriteBeat(p, kShakerCh, "..o...o...o...o. ..o...o...o...o. ..o...o...o...o. ..o...o...o.o.x.", {SHAKER});
  // The cymbal's wash drifts from left to right.
  WriteTrack(p, kCrashCh, kCrash, "C4/16:830:~:P20");
  WriteTrack(p, kTomCh, kBoom, "D2/32:~:201 | -/16 | E2/16:~:201");
  WriteTrack(p, kBassCh, kBass, "D2/12 ^/4 | A2/12 ^/4 | F2/12 ^/4 | E2/8 E3/4 E2/4");
  LeadWithEcho(p, kBellCh, kBell,
               "D6/2 F6/2 A6/4 G6/2 F6/2 E6/2 F6/2 | E6/4 C6/4 A5/8:s6:~:d4 |"
               "C6/2 D6/2 F6/4 E6/2 D6/2 C6/2 D6/2 | B5/4 G#5/4 E6/8:s6:~:d4");
  Pads(p, "A3/48:p4 | G#3/16:p4:~:746", "D4/16:p8 | C4/32:p8 | B3/16:p8:~:746",
       "F4/16:pC | E4/16:pC | F4/16:pC | E4/16:pC:~:746");
  WriteTrack(p, kArpCh, kArp,
             ArpBar("D4", "D5", "037", "v11") + "|" + ArpBar("A4", "A5", "037", "v11") + "|" +
                 ArpBar("F4", "F5", "047", "v11") + "|" + ArpBar("E4", "E5", "047", "v14"));
  return p;
}

// F E: two bars that build up over a snare roll and break back to the intro; the rest of the
// pattern is never played.
SongPattern Turnaround() {
  SongPattern p(kTitleRows, kTitleChannels);
  const std::string rest(32, '.');
  WriteBeat(p, kKickCh, "x...x...x...x... x.x.x.x.x.x.x.x." + rest, {KICK});
  WriteBeat(p, kHatCh, ".oxo.oxo.oxo.oxo ................" + rest, {HATS});
  WriteTrack(p, kSnareCh, kSnare,
             "C4:v20 - C4:v22 - C4:v24 - C4:v26 - C4:v28 - C4:v30 - C4:v32 - C4:v34 - |"
             "C4:v36 C4:v38 C4:v40 C4:v42 C4:v44 C4:v46 C4:v48 C4:v50 C4:v52 C4:v54 C4:v56 C4:v58 "
             "C4:v60 C4:v62 C4:v64:E93 C4:v64:E92");
  WriteTrack(p, kBassCh, kBass, "F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 F2/2 F3/2 | E2/2 E3/2 E2/2 E3/2 E2/2 E3/2 E2/2 G#2/2");
  LeadWithEcho(p, kLeadCh, kLead, "A5/4 C6/4 A5/4 F5/4 | E6/4 D6/2 C6/2 B5/4 G#5/4");
  // The pad swells on the dominant.
  Pads(p, "A3/16:p4 | G#3/16:p4:~:EA1", "C4/16:p8 | B3/16:p8:~:EA1", "F4/16:pC | E4/16:pC:~:EA1");
  WriteTrack(p, kArpCh, kArp, ArpBar("F4", "F5", "047") + "|" + ArpBar("E4", "E5", "047"));
  WriteTrack(p, kFxCh, kRiser, "C3/32:v08:~:+1:102");
  WriteTrack(p, kTomCh, 0, "-/31 *:D00");  // back to the intro after two bars
  return p;
}

}  // namespace

std::vector<SongPattern> TitlePatterns() {
  std::vector<SongPattern> patterns;
  patterns.push_back(Theme());
  patterns.push_back(Intro());
  patterns.push_back(SecondTheme());
  patterns.push_back(Climb());
  patterns.push_back(Breakdown());
  patterns.push_back(Turnaround());
  return patterns;
}

}  // namespace tools
