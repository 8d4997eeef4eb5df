// The splash screen's fade: in by 10 per 50 ms tick from 40 to 240, then out
// to 30, where it stays until start-up closes the splash. Logic only.
#pragma once

struct TSplashFade {
    int fadeStep = 1;
    bool fadingIn = true;
    int alpha = 40; // [0..255]

    void Tick()
    {
        if (fadeStep == 0)
            return;
        if (fadingIn) {
            alpha += 10;
            if (fadeStep > 19)
                fadingIn = false;
            ++fadeStep;
        } else {
            alpha -= 10;
            --fadeStep;
        }
    }
};
