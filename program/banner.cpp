// The title screen's banner: the program's name under a melody and its sound wave, drawn with
// code page 437 block elements in three blocks that are printed one under the other.
#include "program/banner.h"

namespace program {

// Bytes: \xDB full block, \xDC lower half block, \xDF upper half block. Each row of the picture is
// one literal, split into pieces to keep the lines short; rows end in CR LF except the last.

// Light blue: a melody of notes floating above the wave.
//
//                            ██████████
//                            ██      ██                                                  ██
//        ██                  ██      ██       ██            ██████████                   ███                       ██
//        ███                 ██      ██       ███           ██████████                   ██ ██                     ██▄
//        ██ ██            █████   █████       ██ ██         ██      ██                   ██  █                     ██
//        ███ ██  █           ▀████▀  ▀████▀       ██            ██      ██                 █████ ███
//     █████                                 ████         █████   █████               █████                      █████
//    █████                                 ████         █████▀  █████▀                                        ▀███▀
const std::string_view BannerBlock1 =
    "                           \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
    "                           \xDB\xDB      \xDB\xDB"
    "                                                  \xDB\xDB\r\n"
    "       \xDB\xDB                  \xDB\xDB      \xDB\xDB       \xDB\xDB            "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                   \xDB\xDB\xDB"
    "                       \xDB\xDB\r\n"
    "       \xDB\xDB\xDB                 \xDB\xDB      \xDB\xDB       \xDB\xDB\xDB"
    "           \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                   \xDB\xDB "
    "\xDB\xDB                     \xDB\xDB\xDC\r\n"
    "       \xDB\xDB \xDB\xDB            \xDB\xDB\xDB\xDB\xDB   \xDB\xDB\xDB\xDB\xDB"
    "       \xDB\xDB \xDB\xDB         \xDB\xDB      \xDB\xDB                   \xDB\xDB  "
    "\xDB                     \xDB\xDB \xDB\xDB\xDB\r\n"
    "       \xDB\xDB  \xDB           \xDF\xDB\xDB\xDB\xDB\xDF  \xDF\xDB\xDB\xDB\xDB\xDF"
    "       \xDB\xDB            \xDB\xDB      \xDB\xDB                 "
    "\xDB\xDB\xDB\xDB\xDB                       \xDB\xDB\xDB\r\n"
    "    \xDB\xDB\xDB\xDB\xDB                                 \xDB\xDB\xDB\xDB         "
    "\xDB\xDB\xDB\xDB\xDB   \xDB\xDB\xDB\xDB\xDB               \xDB\xDB\xDB\xDB\xDB"
    "                      \xDB\xDB\xDB\xDB\xDB\r\n"
    "   \xDB\xDB\xDB\xDB\xDB                                 \xDB\xDB\xDB\xDB         "
    "\xDB\xDB\xDB\xDB\xDB\xDF  \xDB\xDB\xDB\xDB\xDB\xDF"
    "                                        \xDF\xDB\xDB\xDB\xDF";

// Yellow: the sound wave.
//
//                  ████████                ████████                ████████                ████████            ██▀
//             ██████      ██████      ██████      ██████      ██████      ██████      ██████      ██████      ██
//       ▄██████                ████████                ████████                ████████                ████████
const std::string_view BannerBlock2 =
    "                 \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"
    "                \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB            \xDB\xDB\xDF\r\n"
    "            \xDB\xDB\xDB\xDB\xDB\xDB      \xDB\xDB\xDB\xDB\xDB\xDB      "
    "\xDB\xDB\xDB\xDB\xDB\xDB      \xDB\xDB\xDB\xDB\xDB\xDB      \xDB\xDB\xDB\xDB\xDB\xDB"
    "      \xDB\xDB\xDB\xDB\xDB\xDB      \xDB\xDB\xDB\xDB\xDB\xDB      "
    "\xDB\xDB\xDB\xDB\xDB\xDB      \xDB\xDB\r\n"
    "      \xDC\xDB\xDB\xDB\xDB\xDB\xDB                \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"
    "                \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB                \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";

// Light red: the name and a pair of beamed notes, over a dotted rule.
//
//                                  ██       ██   ██       ██    ████████    ██      ██   █████████ █████████
//                                   ██     ██    ███     ███   ██      ██   ██      ██   ██                    ██ ██
//                                    ██   ██     ██ ██ ██ ██   ██           ██      ██   ██                    ██ ████
//                                      ███       ██  ███  ██   ██           ██      ██   ███████               ██
//                                      ▀█████
//                                    ██   ██     ██   █   ██   ██           ██      ██   ██                    ██
//                                   ██     ██    ██       ██   ██      ██   ██      ██   ██                ██████
//                                  ██       ██   ██       ██    ████████     ████████    █████████         ▀████▀
//                                                         ██  ██  ██  ██  ██
const std::string_view BannerBlock3 =
    "                                 \xDB\xDB       \xDB\xDB   \xDB\xDB       \xDB\xDB"
    "    \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB    \xDB\xDB      \xDB\xDB   "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB             "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
    "                                  \xDB\xDB     \xDB\xDB    \xDB\xDB\xDB     "
    "\xDB\xDB\xDB   \xDB\xDB      \xDB\xDB   \xDB\xDB      \xDB\xDB   \xDB\xDB"
    "                    \xDB\xDB     \xDB\xDB\r\n"
    "                                   \xDB\xDB   \xDB\xDB     \xDB\xDB \xDB\xDB "
    "\xDB\xDB \xDB\xDB   \xDB\xDB           \xDB\xDB      \xDB\xDB   \xDB\xDB"
    "                    \xDB\xDB   \xDB\xDB\xDB\xDB\r\n"
    "                                     \xDB\xDB\xDB       \xDB\xDB  \xDB\xDB\xDB  "
    "\xDB\xDB   \xDB\xDB           \xDB\xDB      \xDB\xDB   \xDB\xDB\xDB\xDB\xDB\xDB\xDB"
    "               \xDB\xDB \xDF\xDB\xDB\xDB\xDB\xDB\r\n"
    "                                   \xDB\xDB   \xDB\xDB     \xDB\xDB   \xDB   "
    "\xDB\xDB   \xDB\xDB           \xDB\xDB      \xDB\xDB   \xDB\xDB                    "
    "\xDB\xDB\r\n"
    "                                  \xDB\xDB     \xDB\xDB    \xDB\xDB       \xDB\xDB"
    "   \xDB\xDB      \xDB\xDB   \xDB\xDB      \xDB\xDB   \xDB\xDB                "
    "\xDB\xDB\xDB\xDB\xDB\xDB\r\n"
    "                                 \xDB\xDB       \xDB\xDB   \xDB\xDB       \xDB\xDB"
    "    \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB     \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB    "
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB         \xDF\xDB\xDB\xDB\xDB\xDF\r\n"
    "                                                        \xDB\xDB  \xDB\xDB  \xDB\xDB"
    "  \xDB\xDB  \xDB\xDB";

}  // namespace program
