// Embeds the generated logo bytes: an assembler include keeps 4.9 MB out of the compiler.
#include "render/logo_image.h"

#ifndef VELLARA_LOGO_PATH
#error "VELLARA_LOGO_PATH names the generated logo image"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".type vellaraLogoBytes, @object\n"
        ".hidden vellaraLogoBytes\n"
        "vellaraLogoBytes:\n"
        ".incbin \"" VELLARA_LOGO_PATH "\"\n"
        "vellaraLogoBytesEnd:\n"
        ".size vellaraLogoBytes, vellaraLogoBytesEnd - vellaraLogoBytes\n"
        ".previous\n");

extern "C" const uint8_t vellaraLogoBytes[];

namespace vellara {

const uint8_t* logoImage() { return vellaraLogoBytes; }

}  // namespace vellara
