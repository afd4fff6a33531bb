/* Renders one pass of an XM module to a file: 16-bit stereo WAV when its name ends in ".wav",
   otherwise raw frames (left, right, little-endian). Needs no sound device:
     cc render_file.c $(pkg-config --cflags --libs xmcue-core) -o render_file
     ./render_file song.xm song.wav [rate] */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmcue/xmcue.h>

/* Writes `count` bytes of `value`, least significant first, as WAV files and raw frames store them. */
static void PutLittle(FILE* out, uint32_t value, int count) {
  for (int i = 0; i < count; i++) fputc((int)((value >> (8 * i)) & 0xFF), out);
}

static void PutWavHeader(FILE* out, uint32_t rate, uint32_t data_bytes) {
  fwrite("RIFF", 1, 4, out);
  PutLittle(out, 36 + data_bytes, 4);
  fwrite("WAVEfmt ", 1, 8, out);
  PutLittle(out, 16, 4); /* format chunk size */
  PutLittle(out, 1, 2);  /* PCM */
  PutLittle(out, 2, 2);  /* channels */
  PutLittle(out, rate, 4);
  PutLittle(out, rate * 4, 4); /* bytes a second */
  PutLittle(out, 4, 2);        /* bytes a frame */
  PutLittle(out, 16, 2);       /* bits a sample */
  fwrite("data", 1, 4, out);
  PutLittle(out, data_bytes, 4);
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s FILE.xm OUTPUT[.wav] [RATE]\n", argv[0]);
    return 2;
  }
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = argc == 4 ? (uint32_t)strtoul(argv[3], NULL, 10) : 48000;
  options.Ending = XmcueStop;
  XmcueError error;
  XmcueSong* song = XmcueOpenFile(argv[1], &options, &error);
  if (song == NULL) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.Text);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) {
    perror(argv[2]);
    XmcueClose(song);
    return 1;
  }
  size_t name_length = strlen(argv[2]);
  int wav = name_length >= 4 && strcmp(argv[2] + name_length - 4, ".wav") == 0;
  if (wav) PutWavHeader(out, options.Rate, 0); /* the sizes are filled in at the end */

  int16_t frames[2 * 1024];
  uint64_t frames_written = 0;
  int32_t count;
  while ((count = XmcueRender16(song, frames, 1024)) > 0) {
    for (int32_t i = 0; i < 2 * count; i++) PutLittle(out, (uint16_t)frames[i], 2);
    frames_written += (uint64_t)count;
  }
  XmcueClose(song);
  if (wav && fseek(out, 0, SEEK_SET) == 0) PutWavHeader(out, options.Rate, (uint32_t)(frames_written * 4));
  if (fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  printf("%s: %llu frames at %u Hz\n", argv[2], (unsigned long long)frames_written, (unsigned)options.Rate);
  return 0;
}
