// GUI cost of the spectrum frame per screen frame: the spectrum curve with
// the grid and the markers ("Auto goto max" on), one waterfall column and
// four amplitude-strip columns drawn into the frame's images, and the three
// boxes painted, at the main window's sizes (447x106, 203x99, 244x99), on
// the offscreen platform. Prints mean, p50 and p99 against the 16.7 ms of a
// 60 Hz screen frame, and what drawing every computed spectrum (375 per
// second at 48000 Hz) would cost instead.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_spectrum [frames]
#include "decoder/Fspectre.h"

#include <QApplication>
#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char **argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;

    TfrmSpc frame;
    frame.host.showBox = [](const QString &) {}; // no capture thread here: "Audio error"
    frame.host.toneHz = [] { return 700; };
    frame.show();
    frame.StartSpectrum();
    frame.chkGrille->setChecked(true);
    frame.chkAutoGo->setChecked(true);

    // A tone near 700 Hz over noise, changing from frame to frame.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 20000.0f);
    std::vector<float> magnitudes(TCapturePath::kBins);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        for (int k = 0; k < TCapturePath::kBins; ++k)
            magnitudes[static_cast<size_t>(k)] =
                std::fabs(noise(rng)) + (k >= 6 && k <= 9 ? 600000.0f : 0.0f);
        const auto t0 = std::chrono::steady_clock::now();
        frame.DrawSpectrum(magnitudes.data());
        for (int c = 0; c < 4; ++c)
            frame.DrawAmplitude({(i * 7 + c * 13) % 600, 200});
        frame.pbx->repaint();
        frame.pbxWF->repaint();
        frame.pbxAmp->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double v : us)
        sum += v;
    const double mean = sum / static_cast<double>(us.size());
    const double p50 = sorted[sorted.size() / 2];
    const double p99 = sorted[sorted.size() * 99 / 100];
    const double budget = 1e6 / 60.0;
    std::printf("bench_spectrum: %d frames, 447x106 + 203x99 + 244x99, grid and auto goto on\n", frames);
    std::printf("  per frame   mean %7.1f us   p50 %7.1f us   p99 %7.1f us\n", mean, p50, p99);
    std::printf("  budget      %7.1f us (60 Hz): mean %.1f %%, p99 %.1f %% of it   target p99 < budget: %s\n",
                budget, 100.0 * mean / budget, 100.0 * p99 / budget, p99 < budget ? "met" : "NOT met");
    std::printf(
        "  every spectrum drawn (375/s) would take %.1f %% of the GUI thread; at 60/s it takes %.1f %%\n",
        100.0 * mean * 375.0 / 1e6, 100.0 * mean * 60.0 / 1e6);
    return p99 < budget ? 0 : 1;
}
