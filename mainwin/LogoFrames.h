// The logo animation frames, 64 x 64 PNG pictures drawn at build time by
// tools/genlogo and compiled into the main window library.
#pragma once

constexpr int kLogoFrameCount = 30;

struct TLogoFrame {
    const unsigned char *data; // PNG bytes
    unsigned size;             // [bytes]
};

extern const TLogoFrame vyrLogoFrames[kLogoFrameCount];
