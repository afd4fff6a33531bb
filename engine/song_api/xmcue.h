/* xmcue songs: XM, MOD, S3M and IT modules rendered into your own buffers, at any rate, with no
   sound device and no thread, for audio callbacks (SDL, game engines), files and tools. A
   module's format is told from its bytes, never from a file name (XmcueInfo.Format says which
   it was).

     #include <xmcue/xmcue.h>

     XmcueError error;
     XmcueOptions options = XmcueDefaultOptions();  // 48000 Hz, full volume, loops for ever
     options.Rate = 44100;
     options.Ending = XmcueStop;                    // end after one pass
     XmcueSong* song = XmcueOpenMemory(bytes, size, &options, &error);
     if (song == NULL) {
       fprintf(stderr, "song.xm: %s\n", error.Text);  // e.g. "pattern 3 declares 33538 rows (at most 256)"
       return 1;
     }
     int16_t frames[2 * 1024];                      // left, right, left, right, ...
     int32_t count;
     while ((count = XmcueRender16(song, frames, 1024)) > 0)
       fwrite(frames, 4, (size_t)count, out);
     XmcueClose(song);

   Build with `cc app.c $(pkg-config --cflags --libs xmcue-core)`, which needs nothing but the C
   and math libraries, or in CMake with `find_package(xmcue)` and `target_link_libraries(app
   xmcue::core)`. libxmcue (<xmcue/player.h>, pkg-config name xmcue) has these operations too.

   A song is one loaded module with its own playing state; any number may be open and render
   side by side. Each is used by one thread at a time. Rendering never allocates memory, never
   blocks and never prints. Every operation checks its arguments: a NULL or bad one gives
   XmcueBadArgument (or NULL, or 0 where noted) and changes nothing.

   At 48000 Hz and full volume the 16-bit output is exactly what the sound card is fed by
   MusicPlay, frame for frame. */
#ifndef XMCUE_XMCUE_H
#define XMCUE_XMCUE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define XMCUE_SONG_API __attribute__((visibility("default")))
#else
#define XMCUE_SONG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XmcueSong XmcueSong;

/* Results of the operations that return int32_t: 0 or more is success. */
enum {
  XmcueOk = 0,
  XmcueBadArgument = -1, /* a NULL pointer, or a value outside its range */
  XmcueRefused = -2,     /* the module cannot be played; the error text says why */
  XmcueFileError = -3,   /* the file cannot be read; the error text gives the system's reason */
  XmcueNoMemory = -4,    /* the memory the song needs cannot be had */
  XmcueNotPlayed = -5,   /* XmcueRowFrame: the song's first pass never plays that row */
  XmcueNoDevice = -6,    /* XmcuePlayerStart: the sound device does not open or start */
  XmcueNoThread = -7     /* XmcuePlayerStart: the system cannot start the player's thread */
};

/* How a song ends. */
enum {
  XmcueLoop = 0,   /* never: it starts over where it says, for ever */
  XmcueStop = 1,   /* after Passes passes: rendering then returns fewer frames, then 0 */
  XmcueRingOut = 2 /* after Passes passes, rows without new notes play on until the sound has
                      died away, for at most 3 seconds, the last 10 ms fading out what still
                      sounds; then it stops */
};

/* The output volume's steps: 0 is silent, each step up is 2 dB louder, the last is full. */
enum { XmcueFullVolume = 25 };
/* Output rates in frames a second: the default, which the sound card plays (player.h), and the
   range a song may be rendered at. */
enum { XmcueDefaultRate = 48000, XmcueLowestRate = 8000, XmcueHighestRate = 192000 };
/* The largest module the song operations open: 323 MiB, what the largest song the engine can
   hold may take in a file. */
enum { XmcueLargestModuleBytes = 338899762 };

typedef struct XmcueOptions {
  uint32_t Rate;   /* output frames a second, XmcueLowestRate..XmcueHighestRate; the song keeps
                      its tempo and pitch */
  uint32_t Volume; /* 0 (silent) .. XmcueFullVolume (25), 2 dB a step */
  uint32_t Ending; /* XmcueLoop, XmcueStop or XmcueRingOut */
  uint32_t Passes; /* with XmcueStop and XmcueRingOut: how many passes, at least 1 */
} XmcueOptions;

/* Why an open failed: one of the results above, and one line for a person (no line end). */
typedef struct XmcueError {
  int32_t Code;
  char Text[128];
} XmcueError;

/* Rate 48000, volume 25, XmcueLoop, 1 pass: what a NULL options pointer means. */
XMCUE_SONG_API XmcueOptions XmcueDefaultOptions(void);

/* Opens the module of `size` bytes at `bytes` (copied; the caller's bytes may go afterwards;
   with a size of 0 they may be NULL). NULL when it cannot be played, with the reason in `error`
   when that is not NULL. Opening measures the song's pass and plays it once without output (its
   first 20 minutes at most, fewer where its ticks are far shorter than usual), keeping
   checkpoints for frame seeks: about a fifth of the time that rendering the pass takes. */
XMCUE_SONG_API XmcueSong* XmcueOpenMemory(const void* bytes, size_t size, const XmcueOptions* options,
                                          XmcueError* error);
/* Opens the module in the file `path`, read once and whole. NULL as XmcueOpenMemory. */
XMCUE_SONG_API XmcueSong* XmcueOpenFile(const char* path, const XmcueOptions* options, XmcueError* error);
/* Releases the song and all its memory. NULL is allowed. */
XMCUE_SONG_API void XmcueClose(XmcueSong* song);

/* Renders up to `frame_count` stereo frames into `frames` (2 x frame_count values, left then
   right) and returns the frames written: all of them until the song ends, then fewer, then 0.
   16-bit: signed samples. Float: the same sound before rounding to 16 bits, in -1 .. 1. Nothing
   is mixed ahead of the frames returned: every change below is heard from the next frame on,
   and the frames are the same however the calls cut them. */
XMCUE_SONG_API int32_t XmcueRender16(XmcueSong* song, int16_t* frames, int32_t frame_count);
XMCUE_SONG_API int32_t XmcueRenderFloat(XmcueSong* song, float* frames, int32_t frame_count);

/* Plays on from `frame` frames after the song's start (seconds x rate), exactly where rendering
   that many frames from the start leads, whatever was rendered or sought before: the song is
   played there without output from the nearest checkpoint before `frame`, kept when the song
   was opened and wherever it has played or sought since: a seek takes a few thousandths of the
   time that rendering the way there takes, up to a quarter where the song has not been yet.
   Past the end of a song that ends, it is left ended. A song that loops for ever goes to a
   frame past its first hour (its first two passes, if longer) at the same place of its second
   pass, at once. */
XMCUE_SONG_API int32_t XmcueSeekFrame(XmcueSong* song, uint64_t frame);
/* Plays on at `row` of order position `order` from the next frame, the notes sounding now
   carrying on, with the speed, tempo and global volume the song has when it first plays that
   row from its start (as they stand when it never does). An ended song plays again from there;
   the passes it has played keep their count. XmcueBadArgument for a position past the song
   length or a row past its pattern's last. */
XMCUE_SONG_API int32_t XmcueSeekRow(XmcueSong* song, uint32_t order, uint32_t row);
/* The frame at which the song, played from its start, first plays `row` of order position
   `order`; XmcueNotPlayed when its first pass never plays it; XmcueBadArgument for a position
   it does not have. */
XMCUE_SONG_API int64_t XmcueRowFrame(XmcueSong* song, uint32_t order, uint32_t row);

/* The volume from the next frame on: 0..25 (XmcueBadArgument above). */
XMCUE_SONG_API int32_t XmcueSetVolume(XmcueSong* song, uint32_t volume);
/* The ending from the next frame on. Passes count from the song's start: one ends each time the
   song plays the last row of its order list, and each time it comes back to the row it
   repeats from (RepeatOrder, RepeatRow, with the pattern loops as they were), the first time
   excepted when it gets there by playing from its start; a song without a measured end
   (XmcueEndless) ends one every PassFrames frames. An ending whose passes the song has
   already played takes effect at once: XmcueStop ends it, XmcueRingOut starts its ring-out.
   XmcueLoop during the ring-out lets the song play on. An ended song stays ended until a
   seek. */
XMCUE_SONG_API int32_t XmcueSetEnding(XmcueSong* song, uint32_t ending, uint32_t passes);
/* Mutes (1) or unmutes (0) channel `channel` (0 .. Channels - 1): its notes glide to silence,
   and back when unmuted. */
XMCUE_SONG_API int32_t XmcueMuteChannel(XmcueSong* song, uint32_t channel, uint32_t muted);

/* How one pass of the song ends. */
enum {
  XmcueEndsAtOrderListEnd = 0, /* it plays its last order position to the end */
  XmcueRepeats = 1,            /* it jumps back to RepeatOrder, RepeatRow and plays on from there */
  XmcueEndless = 2             /* no end could be measured within 131072 rows */
};

/* The formats a song is read from, told from the file's content. */
enum XmcueFormat {
  XmcueFormatXm = 0,  /* FastTracker 2's XM */
  XmcueFormatMod = 1, /* MOD: ProTracker's, its multichannel cousins' and Soundtracker's */
  XmcueFormatS3m = 2, /* Scream Tracker 3's S3M */
  XmcueFormatIt = 3   /* Impulse Tracker's IT */
};

/* The short name of a format ("XM", "MOD", "S3M", "IT"); NULL for a number that names none. */
XMCUE_SONG_API const char* XmcueFormatName(uint32_t format);

typedef struct XmcueInfo {
  /* Names as stored, up to their first zero byte, zero-terminated; most files use code page
     437, and many pad them with spaces. Title holds at most 20 bytes: XmcueTitle gives the
     whole of a longer one (an S3M's, up to 28; an IT's, up to 26). */
  char Title[21];
  char Tracker[21]; /* the program that saved the module; for a MOD, the one its tag names */
  uint32_t Channels;
  uint32_t SongLength; /* order positions */
  uint32_t RestartPosition;
  uint32_t Patterns; /* pattern slots the song can name */
  uint32_t Instruments;
  uint32_t Samples;           /* in all instruments; an IT's, which its instruments share, once */
  uint32_t LinearFrequencies; /* 1: the linear frequency table; 0: the Amiga one */
  uint32_t Speed;             /* at the start: ticks a row */
  uint32_t Tempo;             /* at the start: ticks are 2.5 / Tempo seconds */
  uint32_t Rate;              /* output frames a second */
  uint32_t PassEnd;           /* XmcueEndsAtOrderListEnd, XmcueRepeats or XmcueEndless */
  uint32_t RepeatOrder;       /* with XmcueRepeats */
  uint32_t RepeatRow;
  uint64_t PassFrames;       /* one pass from the start, in output frames */
  uint64_t RepeatFrames;     /* each later pass */
  uint32_t StoredPatterns;   /* the patterns the file stores (Patterns may name more, all empty) */
  uint32_t PassRows;         /* the rows one pass from the start plays */
  uint32_t Format;           /* XmcueFormatXm, XmcueFormatMod, XmcueFormatS3m or XmcueFormatIt */
  uint32_t SynthInstruments; /* instruments for an FM synthesizer (S3M's AdLib ones), which play silent */
} XmcueInfo;

/* Fills `info`, with the song's pass as measured when it was opened. */
XMCUE_SONG_API int32_t XmcueGetInfo(XmcueSong* song, XmcueInfo* info);
/* The song's title as stored, up to its first zero byte (at most 28 bytes), zero-terminated; the
   text stays until the song is closed. NULL for no song. */
XMCUE_SONG_API const char* XmcueTitle(const XmcueSong* song);
/* The song's message as stored (an IT's: most files use code page 437), its lines ended by '\n'
   (the file's carriage returns made line feeds), up to its first zero byte, zero-terminated; ""
   when the file has none, as every XM, MOD and S3M. The text stays until the song is closed.
   NULL for no song. */
XMCUE_SONG_API const char* XmcueMessage(const XmcueSong* song);
/* The name of instrument `instrument` (1 .. Instruments) or of sample `sample` (1 ..) of it,
   as stored (most files use code page 437), zero-terminated; NULL for one the song lacks. The
   text stays until the song is closed. */
XMCUE_SONG_API const char* XmcueInstrumentName(const XmcueSong* song, uint32_t instrument);
XMCUE_SONG_API const char* XmcueSampleName(const XmcueSong* song, uint32_t instrument, uint32_t sample);
/* The samples of instrument `instrument`; 0 for one the song lacks. An IT's instruments share
   the song's samples, which their keyboards choose from: each has all of them, in file order. */
XMCUE_SONG_API uint32_t XmcueSampleCount(const XmcueSong* song, uint32_t instrument);

/* The note of a cell that releases the channel's note (in an S3M, cuts it). */
enum { XmcueKeyOffNote = 97 };
/* An IT cell's notes besides 1..120 (C-0..B-9): a note fade fades the note out, a note cut
   silences it, a note off releases it. */
enum { XmcueItNoteFade = 253, XmcueItNoteCut = 254, XmcueItNoteOff = 255 };
/* An IT cell's volume column when it holds nothing. */
enum { XmcueItNoVolume = 255 };

/* One cell of a pattern, as stored. An S3M's cells are kept in the same terms: its volume
   column as the XM one's set-volume bytes 0x10..0x50, its commands by their letters' numbers
   (1 = A, 2 = B, ...). An IT's keep Impulse Tracker's own: notes 1..120 and the three above,
   commands by their letters' numbers, and the volume column's byte: 0..64 a volume, then ten
   values for each of fine volume up (65..74, A0..A9) and down (75..84, B), volume slide up
   (85..94, C) and down (95..104, D), pitch slide down (105..114, E) and up (115..124, F), a
   panning 0..64 (128..192), then ten for tone portamento (193..202, G) and vibrato (203..212,
   H), and XmcueItNoVolume. */
typedef struct XmcueCell {
  uint8_t Note;       /* 0 none, 1..96 C-0..B-7, 97 key off (as every stored value above 96 plays);
                         an IT's as above */
  uint8_t Instrument; /* 0 none */
  uint8_t Volume;     /* the volume column byte */
  uint8_t Effect;
  uint8_t Parameter;
} XmcueCell;

/* The pattern that order position `order` plays, and its rows; XmcueBadArgument past the song
   length. */
XMCUE_SONG_API int32_t XmcueOrderPattern(const XmcueSong* song, uint32_t order);
XMCUE_SONG_API int32_t XmcuePatternRows(const XmcueSong* song, uint32_t pattern);
/* Cell `channel` of row `row` of pattern `pattern`; an empty cell where the file stores none. */
XMCUE_SONG_API int32_t XmcueGetCell(const XmcueSong* song, uint32_t pattern, uint32_t row, uint32_t channel,
                                    XmcueCell* cell);

/* Where the song is, as the last frame rendered left it. */
typedef struct XmcueState {
  uint32_t Order;
  uint32_t Pattern;
  uint32_t Row;
  uint32_t Tick;
  uint32_t Speed;
  uint32_t Tempo;
  uint64_t Frame;        /* frames rendered since the start, seeks included */
  uint32_t Milliseconds; /* Frame in milliseconds */
  uint32_t Ended;        /* 1 once a render has returned fewer frames than asked */
  uint32_t RingingOut;   /* 1 while the song rings out after its passes */
  uint32_t Passes;       /* passes ended since the start */
  uint32_t LevelLeft;    /* mean magnitude of the 16-bit samples the last render call wrote
                            (its last 1024 frames at most), 0..32767 */
  uint32_t LevelRight;
} XmcueState;

typedef struct XmcueChannelState {
  uint32_t Note;       /* the last note played, 1..96 (an IT's 1..120); 0 none */
  uint32_t Instrument; /* 0 none */
  uint32_t Volume;     /* 0..64 */
  uint32_t Panning;    /* 0 left .. 255 right */
  uint32_t Level;      /* how loud its voices play now, 0..127 */
  uint32_t Muted;
} XmcueChannelState;

XMCUE_SONG_API int32_t XmcueGetState(const XmcueSong* song, XmcueState* state);
XMCUE_SONG_API int32_t XmcueGetChannel(const XmcueSong* song, uint32_t channel, XmcueChannelState* state);

#ifdef __cplusplus
}
#endif

#endif
