/* xmcue: play XM modules from memory, a file or a linked-in resource.

   The player streams to the sound card from a thread of its own; one song plays at a time.

     MusicPlay("song.xm", 0, MusicFromFile);   // starts playing; null when it cannot
     MusicPause();
     MusicResume();
     MusicSetVolume(20);                       // 0 (silent) .. 25 (full), 2 dB a step
     MusicStop();                              // releases everything

   MusicPlay and MusicStop wait for the player thread and must not be called from two threads
   at once; every other operation returns at once and may be called from any thread.
   XMCUE_AUDIO_DEVICE names the ALSA PCM to play on ("default" when unset), or "silent". */
#ifndef XMCUE_PLAYER_H
#define XMCUE_PLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of MusicPlay. */
enum {
  MusicFromResource = 0, /* module: resource name or identifier; second: its module's table, 0 for the program */
  MusicFromMemory = 1,   /* module: the bytes; second: their length */
  MusicFromFile = 2,     /* module: a file name; second: ignored */
  MusicNoLoop = 8,       /* stop at the end of the song instead of starting over */
  MusicStartPaused = 16  /* start paused */
};

/* Stops any song, then loads and starts this one. Returns a non-null handle when it plays,
   null when the module is rejected or no sound device can be used. */
void* MusicPlay(const void* module, uintptr_t second, uint32_t flags);
/* Stops the song and releases the device, the thread and the song's memory. */
void MusicStop(void);
/* Pauses and resumes; heard about a third of a second later. */
void MusicPause(void);
void MusicResume(void);
/* Output volume level 0..25 (above 25 counts as 25); kept across songs. */
void MusicSetVolume(uint32_t level);
/* Continues at row 0 of this order position (low 16 bits; beyond the song: position 0) once
   the current row has played. */
void MusicJumpToOrder(uint32_t order);
/* Mean left level in the high 16 bits, right in the low 16 bits, each 0..32767. */
uint32_t MusicGetLevels(void);
/* Order position in the high 16 bits, row in the low 16 bits. */
uint32_t MusicGetPosition(void);
/* Milliseconds of the song rendered since it started. */
uint32_t MusicGetTime(void);
/* The song's title, at most 20 characters; empty when no song plays. */
const char* MusicGetTitle(void);

#ifdef __cplusplus
}
#endif

#endif
