// Impulse Tracker's notes: starting one on a channel with the instrument's new-note action and
// duplicate check, the notes that play on in the background, releasing, fading and cutting
// them, and what every note plays each tick (its envelopes, fade-out, sample vibrato, volumes,
// panning, pitch and filter).
#pragma once

#include <cstdint>

#include "engine/model/song.h"

namespace player {

// Impulse Tracker's frequency in Hz of key `note` (0..119, C-5 = 60) for a sample whose C-5
// plays at `rate` frames a second.
std::int32_t ItNoteFrequency(std::int32_t note, std::uint32_t rate);

// `frequency` moved by `steps` 64ths of a semitone (up when positive), at least 1 Hz while
// `frequency` is positive.
std::int32_t ItSlideFrequency(std::int32_t frequency, std::int32_t steps);

// The instrument of a channel or note, and its Impulse Tracker part (null when it has none).
const ItInstrumentPart* ItPartOf(const Song& song, const Channel& channel);

// Whether the channel's note still sounds: it plays a sample and has not ended.
bool ItNoteSounds(const Channel& channel);

// Before a new note of `sample` at key `key` (0..119) on channel `c`, in instrument mode: the
// channel's notes that the new one duplicates get the duplicate check's action, and the note
// playing goes to the background as its new-note action says (or is left to be cut), with the
// volume and panning it has before the new note's cell sets them.
void MakeRoomForItNote(Song& song, std::uint32_t c, const Sample& sample, std::uint8_t key);

// Starts `sample` at key `key` playing note `note` on channel `c`, its envelopes, fade-out,
// sample vibrato and filter afresh (an envelope with carry goes on). The caller has made room
// and set the channel's volume and instrument.
void StartItNote(Song& song, std::uint32_t c, const Sample& sample, std::uint8_t key, std::uint8_t note);

// Puts the note's envelope `kind` (an ItEnvelopeKind) back before its first tick.
void RestartItEnvelope(Channel& note, int kind);

// A note off, a note fade and a note cut for one note, foreground or background.
void ReleaseItNote(const Song& song, Channel& note);
void FadeItNote(Channel& note);
void CutItNote(Channel& note);

// S70..S72: cuts, releases or fades the background notes that channel `c` played.
void PastNotesAction(Song& song, std::uint32_t c, std::uint8_t action);

// The last step of every tick: each channel's note and each background note plays what its
// state says, through its voice.
void PlayItNotes(Song& song);

// The wave of the vibratos, the tremolo and the panbrello at `phase` (0..255), -64..64: sine
// (waveform 0), ramp down (1), square (2: 64 and 0) or random (3).
std::int32_t ItWave(Song& song, std::uint8_t waveform, std::uint8_t phase);

// A random number 0..255 from the song's generator.
std::uint32_t ItRandom(Song& song);

}  // namespace player
