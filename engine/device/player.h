/* xmcue: plays XM, MOD, S3M and IT modules from memory, a file or a resource linked into the
   program.

     #include <xmcue/player.h>

     if (MusicPlay("song.xm", 0, MusicFromFile) == NULL)  // cannot load it, or no sound device
       return 1;
     MusicPause();                                         // silence; the song waits
     MusicResume();
     MusicSetVolume(20);                                   // 0 (silent) .. 25 (full), 2 dB a step
     MusicStop();                                          // releases the device, thread and song

   Build with `cc app.c $(pkg-config --cflags --libs xmcue)`, or in CMake with
   `find_package(xmcue)` and `target_link_libraries(app xmcue::xmcue)` (xmcue::xmcue_static for
   the static library). The only dependency is ALSA.

   One song plays at a time. The player renders it on a thread of its own into a ring of 16
   blocks that the sound card plays over and over, so pause, resume, volume and jumps are heard
   about a third of a second after the call.

   Threads: any thread may call any operation. MusicPlay and MusicStop take turns (a second
   caller waits for the first) and wait for the player thread to end. Every other operation reads
   or writes a word or two and returns at once, at any rate.

   Sound: XMCUE_AUDIO_DEVICE names the ALSA PCM to play on ("default" when unset), or "silent",
   which plays nothing but keeps time like a sound card. Nothing is ever printed.

   Modules linked into a C++ program: <xmcue/resource_table.h> registers them under names or
   numbers, and MusicFromResource plays them. */
#ifndef XMCUE_PLAYER_H
#define XMCUE_PLAYER_H

#include <stdint.h>

/* Marks the public operations, the only names that libxmcue.so exports. */
#if defined(__GNUC__)
#define XMCUE_API __attribute__((visibility("default")))
#else
#define XMCUE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of MusicPlay: one source (bits 0 and 1), plus any of the options. */
enum {
  MusicFromResource = 0, /* module: resource name or number; second: its table, 0 for the program's */
  MusicFromMemory = 1,   /* module: the bytes; second: their length */
  MusicFromFile = 2,     /* module: a file name; second: ignored */
  MusicNoLoop = 8,       /* once the last row of the order list has played and been heard,
                            stop as MusicStop does, instead of starting over */
  MusicStartPaused = 16  /* load and start paused; MusicResume starts the sound */
};

/* Stops any song, then loads `module` and plays it. Returns a non-null handle (of no further
   use) when it plays. Returns null, and then nothing plays, when:
   - `module` is null (this is how MusicStop stops);
   - the module is refused: the resource is not in its table, the file cannot be read, the
     bytes are no XM, MOD, S3M or IT module the player accepts, or its memory cannot be had;
   - no sound device opens, or it refuses to start;
   - no player thread can be started.
   Waits for the previous song's thread to end. */
XMCUE_API void* MusicPlay(const void* module, uintptr_t second, uint32_t flags);
/* Stops the song, if any, and releases the device, the player thread and the song's memory;
   afterwards the getters return 0 and an empty title. Waits for the player thread to end. */
XMCUE_API void MusicStop(void);
/* Pauses: the song stands still and the blocks rendered from now on are silent. Any thread. */
XMCUE_API void MusicPause(void);
/* Resumes after MusicPause or MusicStartPaused. Any thread. */
XMCUE_API void MusicResume(void);
/* Sets the output volume: level 0 (silent) .. 25 (full, the start value), 2 dB a step; above 25
   counts as 25. Kept across songs. Any thread. */
XMCUE_API void MusicSetVolume(uint32_t level);
/* Continues at row 0 of order position `order` (its low 16 bits; beyond the song's end:
   position 0) once the current row has played. Any thread. */
XMCUE_API void MusicJumpToOrder(uint32_t order);
/* Mean levels of the audio rendered last (heard about a third of a second later): left in the
   high 16 bits, right in the low 16 bits, each 0..32767. Any thread. */
XMCUE_API uint32_t MusicGetLevels(void);
/* Where the audio playing now is in the song: order position in the high 16 bits, row in the
   low 16 bits. Any thread. */
XMCUE_API uint32_t MusicGetPosition(void);
/* Milliseconds of song rendered since it started: about a third of a second ahead of what is
   heard, standing still while paused. Any thread. */
XMCUE_API uint32_t MusicGetTime(void);
/* The song's title, zero-terminated, at most 20 characters; empty when no song plays. The text
   a call returns never changes and stays readable for the life of the process (each distinct
   title is kept once); the next song's title comes from the next call. Any thread. */
XMCUE_API const char* MusicGetTitle(void);

/* Songs of <xmcue/xmcue.h> played on the sound card, each by a player of its own:

     XmcueSong* song = XmcueOpenFile("song.xm", NULL, &error);
     XmcuePlayer* player = XmcuePlayerCreate(NULL);      // the device the environment names
     if (XmcuePlayerStart(player, song, 0) != XmcueOk) ...
     XmcuePlayerState state = {sizeof state};
     XmcuePlayerGetState(player, &state);               // what is heard now, from any thread
     XmcuePlayerStop(player);                            // the song is the caller's again
     XmcuePlayerDestroy(player);
     XmcueClose(song);

   A player renders its song on a thread of its own into a ring of 16 blocks of 1024 frames at
   48000 Hz that the sound card plays over and over, as the Music operations do: pause, volume,
   mutes, order jumps and endings are heard once the blocks already in the ring have played, a
   seek within a block or two. Results are those of <xmcue/xmcue.h>.

   Threads: XmcuePlayerStart, XmcuePlayerStop and XmcuePlayerDestroy of one player are made by
   one thread at a time; every other player operation may come from any thread, at any rate,
   and returns at once. From the start until XmcuePlayerStop returns, the song is the player's:
   the only song operations allowed on it meanwhile are those that read what the module holds
   (XmcueGetInfo, XmcueInstrumentName, XmcueSampleName, XmcueSampleCount, XmcueOrderPattern,
   XmcuePatternRows, XmcueGetCell, XmcueRowFrame), from any thread. */
struct XmcueSong;
typedef struct XmcuePlayer XmcuePlayer;

/* A player for the sound device named: an ALSA PCM, or "silent", which plays nothing but keeps
   time like a sound card; NULL or "" for the one XMCUE_AUDIO_DEVICE names, else "default". The
   device opens at each start. NULL when the memory for the player cannot be had. */
XMCUE_API XmcuePlayer* XmcuePlayerCreate(const char* device);
/* Stops the player's song, if any, and frees the player. */
XMCUE_API void XmcuePlayerDestroy(XmcuePlayer* player);
/* Stops any song the player plays, then plays `song` from where it stands, silent while
   `paused` is 1 until XmcuePlayerPause(player, 0). The song keeps its ending: one that ends
   plays its last frame, and the player then plays silence until it is stopped.
   XmcueBadArgument: a NULL player or song, `paused` above 1, or a song rendered at another rate
   than 48000 Hz. XmcueNoDevice: the device does not open or refuses to start. XmcueNoThread:
   the system cannot start the player's thread. Nothing plays after a failure. */
XMCUE_API int32_t XmcuePlayerStart(XmcuePlayer* player, struct XmcueSong* song, uint32_t paused);
/* Stops the song and releases the device; the song is the caller's again, at the frame the
   player rendered last. Nothing when no song plays. */
XMCUE_API void XmcuePlayerStop(XmcuePlayer* player);
/* 1: the song stands still and the player plays silence; 0: it goes on. */
XMCUE_API void XmcuePlayerPause(XmcuePlayer* player, uint32_t paused);
/* The output volume: 0 (silent) .. XmcueFullVolume (25, the start value), 2 dB a step; above
   counts as full. Kept across songs. */
XMCUE_API void XmcuePlayerSetVolume(XmcuePlayer* player, uint32_t volume);
/* Continues at row 0 of order position `order` (beyond the song's end: position 0) once the
   current row has played. */
XMCUE_API void XmcuePlayerJumpToOrder(XmcuePlayer* player, uint32_t order);
/* Goes on from `frame` frames after the song's start (as XmcueSeekFrame), the audio still
   queued dropped. */
XMCUE_API void XmcuePlayerSeekFrame(XmcuePlayer* player, uint64_t frame);
/* Channel i (0..63) silent while bit i of `channels` is set. */
XMCUE_API void XmcuePlayerMuteChannels(XmcuePlayer* player, uint64_t channels);
/* From the next block on: 0, the song repeats without end; else it rings out (XmcueRingOut)
   after `passes` passes from its start. */
XMCUE_API void XmcuePlayerSetEnding(XmcuePlayer* player, uint32_t passes);

/* What the player plays now. */
typedef struct XmcuePlayerState {
  uint32_t Size;    /* set by the caller to sizeof(XmcuePlayerState): fields past it stay as they are */
  uint32_t Playing; /* 1 from the start until the song has ended and its last frame been heard */
  uint32_t Paused;
  uint32_t Order; /* where the song is at the end of the block heard now */
  uint32_t Row;
  uint32_t Speed;
  uint32_t Tempo;
  uint32_t Channels;
  uint64_t Frame;     /* the song's frame heard now, within a block; still while paused */
  uint32_t LevelLeft; /* mean magnitude of the 16-bit samples of the block rendered last,
                         0..32767 */
  uint32_t LevelRight;
  uint8_t ChannelLevels[64]; /* how loud each of the Channels plays, 0..127 */
} XmcuePlayerState;

/* Fills `state`, up to its Size. XmcueBadArgument for a NULL player or state, or a Size below
   the first two fields. Any thread, at any rate. */
XMCUE_API int32_t XmcuePlayerGetState(const XmcuePlayer* player, XmcuePlayerState* state);

#ifdef __cplusplus
}
#endif

#endif
