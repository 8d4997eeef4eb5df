// The pictures of the keyer panel's key choice, 64 x 40 PNG pictures drawn
// at build time by tools/genkeypics and compiled into the main window
// library: a straight key seen from the side and paddles seen from above.
#pragma once

struct TKeyPicture {
    const unsigned char *data; // PNG bytes
    unsigned size;             // [bytes]
};

extern const TKeyPicture vyrStraightKeyPicture;
extern const TKeyPicture vyrPaddlePicture;
