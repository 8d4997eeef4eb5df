// The spectrum frame "frmSpectre" (TfrmSpc) of the decoder page: the
// spectrum curve with its grid and markers, the waterfall and the amplitude
// strip with the detection threshold, over the capture thread's signal path.
//
// Drawing: the audio callback never waits for this frame. It only says that
// a spectrum or level columns are ready (SpectrumNotice, LevelsNotice, any
// thread); a GUI timer at the screen rate takes them from the capture path
// and draws them into off-screen images, which paintEvent shows. No GUI
// events are run inside a draw, so the view can be closed, hidden or
// resized while capturing.
//
// Everything else: GUI thread only.
#pragma once

#include "decoder/CapturePath.h"
#include "decoder/SpectrumView.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class TSoundCapThread;

// A box the frame draws into: a persistent image shown as it is.
class TPaintBox : public QWidget {
public:
    TPaintBox(int widthPx, int heightPx, QWidget *parent = nullptr);
    QImage image;
    std::function<void(int x, int y)> mouseMove, mouseUp;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
};

class TfrmSpc : public QWidget {
public:
    // What the frame asks of its owner.
    struct Host {
        std::function<void()> started;                          // ticks "Decode only from LF signal"
        std::function<void(const QString &text)> showBox;       // a message box
        std::function<void(const std::string &id)> showMessage; // a numbered message
        std::function<void(const QString &text)> showStatus;    // the status bar
        std::function<int()> toneHz;                            // the keyer's tone [Hz]
    };

    explicit TfrmSpc(QWidget *parent = nullptr);
    ~TfrmSpc() override;

    // GUI thread: the capture thread (may be null, or end later) and the
    // sample rate of its stream.
    void Attach(TSoundCapThread *capture, int sampleRateHz);
    // GUI thread: forgets the capture thread (before it is destroyed).
    void Detach();
    Host host;

    // Any thread: the capture path has a new spectrum / new level columns.
    void SpectrumNotice() { spectrumNotice.store(true, std::memory_order_release); }
    void LevelsNotice() { levelsNotice.store(true, std::memory_order_release); }

    void StartSpectrum();
    void StopSpectrum();
    void InitView();
    void FreeView();
    void SetFilter(int toneHz);
    // One screen frame: takes and draws what the capture path has ready.
    void Refresh();
    void DrawSpectrum(const float *magnitudes);
    void DrawAmplitude(const TLevelPoint &point);
    void DrawGrid();
    void DrawMarkers(int x, int y);
    void EraseLine(int x);
    void ClearSpectrum();
    void ClearWaterfall();
    void ClearAmplitude();

    void pbxMouseMove(int x, int y);
    void pbxMouseUp(int x, int y);
    void pbxAmpMouseUp(int x, int y);
    void chkGrilleClick();
    void chkAutoGoClick();
    void chkAutoThresholdClick();
    void ckCapToFileClick();
    void cmdWaveLoadClick();
    void cmdStartCapClick() { drawing = true; }
    void cmdStopCapClick() { drawing = false; }

    bool Started() const { return started; }
    bool Drawing() const { return drawing; }
    int MarkerX() const { return markerX; }
    int AutoMaxX() const { return autoMaxX; }
    int PassCount() const { return passCount; }
    const TSpectrumGeometry &Geometry() const { return geometry; }
    // The filter centre last asked for [Hz], 0 before any.
    int FilterHz() const { return filterHz; }

    // Controls, named as the form names them.
    TPaintBox *pbx = nullptr, *pbxWF = nullptr, *pbxAmp = nullptr;
    QLabel *txtFreq = nullptr, *lblFilter = nullptr, *lblHz = nullptr, *lblCurseur = nullptr;
    QCheckBox *chkGrille = nullptr, *chkAutoGo = nullptr, *chkAutoThreshold = nullptr, *ckCapToFile = nullptr;
    QSlider *tbGotoBW = nullptr;
    QPushButton *cmdWaveLoad = nullptr;
    QTimer *tmDraw = nullptr;

private:
    TSoundCapThread *Capture() const; // null when none or ended

    TSoundCapThread *capture = nullptr;
    int sampleRateHz = 48000;
    std::atomic<bool> spectrumNotice{false}, levelsNotice{false};

    int mouseX = 0, mouseY = 0;
    int markerX = 0, markerY = 0;
    int prevMarkerX = 0, prevMarkerY = 0;
    int gotoLeft = 0, gotoRight = 0;
    int prevGotoLeft = 0, prevGotoRight = 0;
    int autoMaxX = 0, prevAutoMaxX = 0;
    bool started = false;
    TSpectrumGeometry geometry; // hzPerPixel, pixelsPerBin, pixelHz
    bool drawing = false;
    int boxHeight = 0, boxWidth = 0;
    std::array<int, TSpectrumGeometry::kBins> prevCurveY{};
    int passCount = 0;
    int filterHz = 0;
    TAutoGoto autoGoto;

    // Kept reduced modulo their box widths, so they never overflow.
    int waterfallColumn = 0;
    int stripX = 0;
    int stripLastY = 0;
};
