/* Plays the XM module named on the command line until Enter is pressed:
     cc play_file.c $(pkg-config --cflags --libs xmcue) -o play_file && ./play_file song.xm */
#include <stdio.h>
#include <xmcue/player.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.xm\n", argv[0]);
    return 2;
  }
  if (MusicPlay(argv[1], 0, MusicFromFile) == NULL) {
    fprintf(stderr, "%s: cannot play %s (not a module it plays, or no sound device)\n", argv[0], argv[1]);
    return 1;
  }
  printf("Playing \"%s\"; press Enter to stop.\n", MusicGetTitle());
  getchar();
  MusicStop();
  return 0;
}
