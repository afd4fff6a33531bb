/* A program of the size a user starts from: loads the song named on the command line into
   memory, renders its first 10 seconds at 44100 Hz into a buffer of its own with libxmcue-core
   and writes the buffer to standard output. */
#include <stdio.h>
#include <stdlib.h>
#include <xmcue/xmcue.h>

enum { kFrames = 10 * 44100 };
static unsigned char module[1 << 20];
static int16_t buffer[2 * kFrames];

int main(int argc, char** argv) {
  FILE* file = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (file == NULL) return 2;
  size_t size = fread(module, 1, sizeof module, file);
  fclose(file);
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = 44100;
  XmcueError error;
  XmcueSong* song = XmcueOpenMemory(module, size, &options, &error);
  if (song == NULL) {
    fprintf(stderr, "%s\n", error.Text);
    return 1;
  }
  int32_t rendered = XmcueRender16(song, buffer, kFrames);
  XmcueClose(song);
  return rendered == kFrames && fwrite(buffer, 4, kFrames, stdout) == kFrames ? 0 : 1;
}
