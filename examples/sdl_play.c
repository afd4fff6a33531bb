/* Plays an XM module through SDL2's audio callback until the song ends, Enter is pressed or the
   given seconds have passed:
     cc sdl_play.c $(pkg-config --cflags --libs xmcue-core sdl2) -o sdl_play
     ./sdl_play song.xm [seconds] */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <xmcue/xmcue.h>

static SDL_atomic_t enter_pressed;

/* SDL's audio thread asks for `length` bytes of 16-bit stereo frames; past the song's end,
   silence. */
static void FillAudio(void* userdata, Uint8* stream, int length) {
  XmcueSong* song = *(XmcueSong**)userdata;
  int32_t wanted = length / 4;
  int32_t rendered = XmcueRender16(song, (int16_t*)stream, wanted);
  SDL_memset(stream + 4 * rendered, 0, (size_t)(4 * (wanted - rendered)));
}

static int WaitForEnter(void* unused) {
  (void)unused;
  int c;
  while ((c = getchar()) != EOF) {
    if (c == '\n') {
      SDL_AtomicSet(&enter_pressed, 1);
      break;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE.xm [SECONDS]\n", argv[0]);
    return 2;
  }
  Uint32 seconds = argc == 3 ? (Uint32)strtoul(argv[2], NULL, 10) : 0; /* 0: no limit */
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "%s: %s\n", argv[0], SDL_GetError());
    return 1;
  }
  XmcueSong* song = NULL;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = FillAudio;
  want.userdata = &song;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    fprintf(stderr, "%s: %s\n", argv[0], SDL_GetError());
    SDL_Quit();
    return 1;
  }
  /* The song renders at the rate the device plays; it starts before the device does. */
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = (uint32_t)have.freq;
  options.Ending = XmcueStop;
  XmcueError error;
  song = XmcueOpenFile(argv[1], &options, &error);
  if (song == NULL) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.Text);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return 1;
  }
  XmcueInfo info;
  XmcueGetInfo(song, &info);
  printf("Playing \"%s\" at %d Hz; press Enter to stop.\n", info.Title, have.freq);
  fflush(stdout);
  SDL_DetachThread(SDL_CreateThread(WaitForEnter, "enter", NULL));

  SDL_PauseAudioDevice(device, 0);
  Uint32 start = SDL_GetTicks();
  XmcueState state = {0};
  while (!state.Ended && !SDL_AtomicGet(&enter_pressed) && (seconds == 0 || SDL_GetTicks() - start < 1000 * seconds)) {
    SDL_Delay(50);
    SDL_LockAudioDevice(device); /* the audio thread renders the song meanwhile */
    XmcueGetState(song, &state);
    SDL_UnlockAudioDevice(device);
  }
  SDL_CloseAudioDevice(device);
  XmcueClose(song);
  SDL_Quit();
  return 0;
}
