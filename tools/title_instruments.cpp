// The title song's instruments, synthesised: drum hits and cymbals from shaped noise and swept
// sines, tonal instruments as single cycles looped, and the envelopes that shape them.
#include "title_instruments.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/model/song.h"
#include "synth.h"

namespace tools {
namespace {

// Frames a second at which a sample plays its note C-4, by its relative note.
constexpr std::int64_t kRate = 8363;        // relative note 0
constexpr std::int64_t kRate2 = 2 * kRate;  // relative note +12
constexpr std::int64_t kRate4 = 4 * kRate;  // relative note +24
constexpr std::int64_t kQ15 = 32767;

constexpr std::int64_t Q30(std::int64_t numerator, std::int64_t denominator) {
  return kOneQ30 * numerator / denominator;
}

// A single cycle that plays the note written: 64 frames sound an octave below their note at
// the base rate, so they are raised by 12 semitones, and 128 frames by 24.
XmSample CycleSample(std::string name, const std::vector<std::int64_t>& cycle, std::uint8_t volume,
                     std::uint8_t panning) {
  XmSample sample;
  sample.Name = std::move(name);
  sample.Frames = ToFrames(cycle, 120);
  sample.LoopType = player::kForwardLoop;
  sample.LoopStart = 0;
  sample.LoopLength = static_cast<std::uint32_t>(sample.Frames.size());
  sample.RelativeNote = sample.Frames.size() == 128 ? 24 : 12;
  sample.Volume = volume;
  sample.Panning = panning;
  return sample;
}

// Harmonics 1..count falling as 1/n times rolloff^(n-1) (rolloff in Q15): a band-limited saw.
std::vector<Harmonic> Saw(int count, std::int64_t rolloff) {
  std::vector<Harmonic> harmonics;
  std::int64_t level = kQ15;
  for (int n = 1; n <= count; ++n) {
    harmonics.push_back({n, level / n});
    level = level * rolloff >> 15;
  }
  return harmonics;
}

// The odd harmonics of a square wave up to `highest`, with a rolloff per harmonic.
std::vector<Harmonic> Square(int highest, std::int64_t rolloff) {
  std::vector<Harmonic> harmonics;
  std::int64_t level = kQ15;
  for (int n = 1; n <= highest; n += 2) {
    harmonics.push_back({n, level / n});
    level = (level * rolloff >> 15) * rolloff >> 15;
  }
  return harmonics;
}

// A pulse wave of the given duty (in 1/1000), band-limited to `count` harmonics.
std::vector<Harmonic> Pulse(int count, std::int64_t duty_per_mille, std::int64_t rolloff) {
  std::vector<Harmonic> harmonics;
  std::int64_t level = kQ15;
  const auto half_turn_duty = static_cast<std::uint32_t>((std::int64_t{1} << 31) * duty_per_mille / 1000);
  for (int n = 1; n <= count; ++n) {
    const std::int64_t shape = SineQ30(static_cast<std::uint32_t>(n) * half_turn_duty) >> 15;
    harmonics.push_back({n, (shape * level >> 15) / n});
    level = level * rolloff >> 15;
  }
  return harmonics;
}

// Soft saturation of a Q30 value: limited to +-1, then 1.5 x - 0.5 x^3.
std::int64_t Saturate(std::int64_t x) {
  if (x > kOneQ30) x = kOneQ30;
  if (x < -kOneQ30) x = -kOneQ30;
  const std::int64_t cube = (x * x >> 30) * x >> 30;
  return (3 * x - cube) / 2;
}

// Linear fade of the last `frames` frames of a signal to zero.
void FadeOut(std::vector<std::int64_t>& signal, std::int64_t frames) {
  const auto size = static_cast<std::int64_t>(signal.size());
  for (std::int64_t i = size - frames; i < size; ++i) {
    std::int64_t& value = signal[static_cast<std::size_t>(i)];
    value = value * (size - 1 - i) / frames;
  }
}

// A looped sample of noise, played at its note C-4 an octave (relative note 12) or two (24)
// above the base rate.
XmSample NoiseLoop(std::string name, const std::vector<std::int64_t>& signal, std::int64_t relative_note,
                   std::uint8_t volume, std::uint8_t panning) {
  XmSample sample;
  sample.Name = std::move(name);
  sample.Frames = ToFrames(signal, 120);
  sample.LoopType = player::kForwardLoop;
  sample.LoopLength = static_cast<std::uint32_t>(sample.Frames.size());
  sample.RelativeNote = static_cast<std::int8_t>(relative_note);
  sample.Volume = volume;
  sample.Panning = panning;
  return sample;
}

// Kick: a sine falling from 170 to 48 Hz, saturated, with a short click of filtered noise.
XmSample Kick() {
  constexpr int kFrames = 1700;
  Decay pitch(110), body(560), click(14);
  Noise noise(0x4B1C0001u);
  OnePole click_tone(2500, kRate);
  std::uint32_t phase = 0;
  std::vector<std::int64_t> signal;
  for (int i = 0; i < kFrames; ++i) {
    const std::int64_t millihertz = 48000 + (122000 * pitch.Next() >> 30);
    phase += PhaseStep(millihertz, kRate);
    const std::int64_t tone = Saturate((SineQ30(phase) * body.Next() >> 30) * 8 / 5);
    const std::int64_t tick = (click_tone.LowPass(std::int64_t{noise.Next()} << 15) * click.Next() >> 30) / 2;
    signal.push_back(tone + tick);
  }
  FadeOut(signal, 160);
  XmSample sample;
  sample.Name = "swept sine";
  sample.Frames = ToFrames(signal, 124);
  sample.Volume = 64;
  sample.Panning = 128;
  return sample;
}

// Snare: a short 190 Hz body and band-limited noise; the noise of the second half loops, so
// that the instrument's envelope decides the length of the tail.
XmSample Snare() {
  constexpr int kFrames = 2048;
  constexpr int kLoopStart = 1024;
  Decay body(300), crack(380);
  Noise noise(0x5A4E0002u);
  OnePole low(900, kRate2), high(7000, kRate2);
  std::uint32_t phase = 0;
  std::vector<std::int64_t> signal;
  for (int i = 0; i < kFrames; ++i) {
    const std::int64_t fade = i < kLoopStart ? Q30(kLoopStart - i, kLoopStart) : 0;
    const std::int64_t millihertz = 172000 + (18000 * fade >> 30);
    phase += PhaseStep(millihertz, kRate2);
    const std::int64_t tone = ((SineQ30(phase) * body.Next() >> 30) * fade >> 30) * 4 / 5;
    const std::int64_t level = Q30(45, 100) + ((Q30(55, 100) * crack.Next() >> 30) * fade >> 30);
    const std::int64_t hiss = high.LowPass(low.HighPass(std::int64_t{noise.Next()} << 15));
    signal.push_back(tone + (hiss * level >> 30) * 2);
  }
  XmSample sample = NoiseLoop("noise and body", signal, 12, 50, 128);
  sample.LoopStart = kLoopStart;
  sample.LoopLength = kFrames - kLoopStart;
  return sample;
}

// Filtered noise that loops without a seam in its filters' state: the filters run a while
// before the frames are kept.
template <typename Filter>
std::vector<std::int64_t> FilteredNoise(int frames, std::uint32_t seed, Filter filter) {
  Noise noise(seed);
  std::vector<std::int64_t> signal;
  for (int i = -512; i < frames; ++i) {
    const std::int64_t value = filter(std::int64_t{noise.Next()} << 15);
    if (i >= 0) signal.push_back(value);
  }
  return signal;
}

// Six detuned square waves, the metal of cymbals, at `scale` times their base pitches.
std::int64_t Metal(std::array<std::uint32_t, 6>& phases, std::int64_t scale, std::int64_t rate) {
  static constexpr std::int64_t kMillihertz[6] = {205300, 304400, 369600, 522700, 540000, 800000};
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < 6; ++k) {
    phases[k] += PhaseStep(kMillihertz[k] * scale, rate);
    sum += SineQ30(phases[k]) >= 0 ? kOneQ30 / 6 : -kOneQ30 / 6;
  }
  return sum;
}

// Clap: noise between 1 and 3.5 kHz; its envelope makes the bursts.
XmSample Clap() {
  OnePole low(1000, kRate2), high(3500, kRate2);
  const auto band = [&](std::int64_t x) { return high.LowPass(low.HighPass(x)); };
  return NoiseLoop("band noise", FilteredNoise(1024, 0xC1A90003u, band), 12, 40, 150);
}

XmSample ClosedHat() {
  OnePole a(7000, kRate4), b(7000, kRate4);
  const auto high = [&](std::int64_t x) { return b.HighPass(a.HighPass(x)); };
  return NoiseLoop("high noise", FilteredNoise(512, 0x4A770004u, high), 24, 26, 176);
}

XmSample OpenHat() {
  OnePole a(5000, kRate4), b(6000, kRate4);
  std::array<std::uint32_t, 6> phases{};
  const auto hiss = [&](std::int64_t x) { return a.HighPass(x) * 7 / 10 + b.HighPass(Metal(phases, 2, kRate4)) / 2; };
  return NoiseLoop("noise and metal", FilteredNoise(1024, 0x0BE70005u, hiss), 24, 18, 84);
}

XmSample Shaker() {
  OnePole a(5000, kRate4), b(11000, kRate4);
  const auto band = [&](std::int64_t x) { return b.LowPass(a.HighPass(x)); };
  return NoiseLoop("soft noise", FilteredNoise(512, 0x5BA10006u, band), 24, 22, 200);
}

XmSample Crash(int frames) {
  OnePole a(3500, kRate4), b(5000, kRate4), c(14000, kRate4);
  std::array<std::uint32_t, 6> phases{};
  const auto wash = [&](std::int64_t x) {
    return c.LowPass(a.HighPass(x) * 4 / 5 + b.HighPass(Metal(phases, 3, kRate4)) * 3 / 5);
  };
  return NoiseLoop("wash", FilteredNoise(frames, 0xC7A50007u, wash), 24, 26, 100);
}

// Riser: dark noise, which the patterns raise in pitch and level.
XmSample Riser() {
  OnePole a(300, kRate4), b(2500, kRate4);
  const auto band = [&](std::int64_t x) { return b.LowPass(a.HighPass(x)); };
  return NoiseLoop("dark noise", FilteredNoise(1024, 0x21CE0008u, band), 24, 30, 128);
}

// Zap: a sine with a third harmonic, falling from 3 kHz to 180 Hz as it fades.
XmSample Zap() {
  constexpr int kFrames = 1100;
  Decay pitch(150), level(420);
  std::uint32_t phase = 0;
  std::vector<std::int64_t> signal;
  for (int i = 0; i < kFrames; ++i) {
    phase += PhaseStep(180000 + (3000000 * pitch.Next() >> 30), kRate2);
    const std::int64_t wave = SineQ30(phase) + SineQ30(3 * phase) / 3;
    signal.push_back(wave * level.Next() >> 30);
  }
  FadeOut(signal, 64);
  XmSample sample;
  sample.Name = "falling chirp";
  sample.Frames = ToFrames(signal, 120);
  sample.RelativeNote = 12;
  sample.Volume = 24;
  sample.Panning = 128;
  return sample;
}

// Harmonics of the single cycles that are not a saw, square or pulse (amplitudes in Q15).
const std::vector<Harmonic> kTomTone = {{1, kQ15}, {2, 3900}, {3, 1600}};
const std::vector<Harmonic> kDeepSine = {{1, kQ15}, {2, 2600}};
const std::vector<Harmonic> kEchoTone = {{1, kQ15}, {2, 6500}, {3, -3640}, {5, 1300}, {7, -660}};
const std::vector<Harmonic> kBellTone = {{1, kQ15}, {2, 14745}, {3, 6553}, {4, 9830}, {5, 2621}, {6, 3932}, {8, 1966}};
const std::vector<Harmonic> kOrgan = {{1, kQ15}, {2, 22937}, {3, 16384}, {4, 11469}, {6, 8192}, {8, 5898}};

SongEnvelope Envelope(std::vector<std::pair<std::uint16_t, std::uint16_t>> points, int sustain = -1,
                      int loop_start = -1, int loop_end = -1) {
  return SongEnvelope{std::move(points), sustain, loop_start, loop_end};
}

SongInstrument Instrument(std::string name) {
  SongInstrument instrument;
  instrument.Name = std::move(name);
  return instrument;
}

SongInstrument Instrument(std::string name, XmSample sample, SongEnvelope volume = {}, std::uint16_t fadeout = 0) {
  SongInstrument instrument;
  instrument.Name = std::move(name);
  instrument.Sample = std::move(sample);
  instrument.Volume = std::move(volume);
  instrument.Fadeout = fadeout;
  return instrument;
}

}  // namespace

std::vector<SongInstrument> TitleInstruments(int crash_frames) {
  std::vector<SongInstrument> all;
  all.push_back(Instrument("Kick", Kick()));
  all.push_back(Instrument("Snare", Snare(), Envelope({{0, 64}, {2, 44}, {5, 24}, {9, 10}, {14, 0}})));
  // Three quick bursts and a short room.
  all.push_back(
      Instrument("Clap", Clap(), Envelope({{0, 64}, {1, 16}, {2, 56}, {3, 14}, {4, 52}, {7, 22}, {12, 8}, {18, 0}})));
  all.push_back(Instrument("Closed hat", ClosedHat(), Envelope({{0, 64}, {1, 30}, {3, 10}, {5, 0}})));
  all.push_back(Instrument("Open hat", OpenHat(), Envelope({{0, 64}, {3, 44}, {10, 20}, {20, 6}, {28, 0}})));
  all.push_back(Instrument("Shaker", Shaker(), Envelope({{0, 24}, {1, 64}, {2, 30}, {4, 8}, {6, 0}})));
  all.push_back(
      Instrument("Crash", Crash(crash_frames), Envelope({{0, 64}, {4, 48}, {16, 30}, {40, 14}, {80, 4}, {110, 0}})));
  all.push_back(Instrument("Tom", CycleSample("sine", Cycle(64, kTomTone), 34, 128),
                           Envelope({{0, 64}, {3, 44}, {8, 20}, {14, 6}, {20, 0}})));
  all.push_back(Instrument("Sub drop", CycleSample("deep sine", Cycle(64, kDeepSine), 38, 128),
                           Envelope({{0, 64}, {10, 48}, {30, 24}, {60, 8}, {90, 0}})));
  // Held notes stay at the sustain point until their key off.
  all.push_back(Instrument("Bass", CycleSample("warm saw", Cycle(64, Saw(20, 28836)), 40, 128),
                           Envelope({{0, 64}, {3, 52}, {8, 44}, {12, 0}}, 2), 2048));
  // A swell that loops on long notes; vibrato that fades in.
  SongInstrument lead = Instrument("Lead", CycleSample("pulse", Cycle(128, Pulse(14, 300, 30474)), 52, 128),
                                   Envelope({{0, 52}, {2, 64}, {10, 50}, {26, 56}, {42, 50}}, -1, 2, 4), 768);
  lead.VibratoType = 0;
  lead.VibratoSweep = 40;
  lead.VibratoDepth = 6;
  lead.VibratoRate = 28;
  all.push_back(std::move(lead));
  all.push_back(Instrument("Lead echo", CycleSample("soft triangle", Cycle(64, kEchoTone), 13, 80),
                           Envelope({{0, 64}, {6, 40}, {16, 28}, {22, 0}}, 2), 2048));
  // Breathes in a loop while it is held, and drifts from side to side.
  SongInstrument pad = Instrument("Pad", CycleSample("soft saw", Cycle(128, Saw(14, 26870)), 12, 128),
                                  Envelope({{0, 0}, {6, 40}, {16, 52}, {40, 40}, {64, 52}}, -1, 2, 4), 1024);
  pad.Panning = Envelope({{0, 32}, {48, 44}, {144, 20}, {240, 44}}, -1, 1, 3);
  all.push_back(std::move(pad));
  SongInstrument arp = Instrument("Arpeggio", CycleSample("square", Cycle(64, Square(13, 31130)), 14, 128),
                                  Envelope({{0, 64}, {3, 36}, {10, 16}, {24, 0}}));
  arp.Panning = Envelope({{0, 32}, {12, 48}, {36, 16}, {60, 48}}, -1, 1, 3);
  all.push_back(std::move(arp));
  all.push_back(Instrument("Bell", CycleSample("glass", Cycle(64, kBellTone), 44, 150),
                           Envelope({{0, 64}, {2, 48}, {10, 30}, {30, 14}, {60, 4}, {80, 0}}), 1024));
  // Gated: the level dips on the last two ticks of every row while the note is held.
  all.push_back(Instrument("Stab", CycleSample("organ", Cycle(64, kOrgan), 18, 110),
                           Envelope({{0, 64}, {3, 64}, {4, 10}, {5, 10}, {6, 64}}, -1, 0, 4), 4096));
  all.push_back(Instrument("Riser", Riser(), Envelope({{0, 64}, {1, 64}, {4, 0}}, 1)));
  all.push_back(Instrument("Zap", Zap()));
  // Two instruments without a sample, named as trackers name them: a line of text each.
  all.push_back(Instrument("Press Enter Softly"));
  all.push_back(Instrument("A minor, 125 bpm"));
  return all;
}

}  // namespace tools
