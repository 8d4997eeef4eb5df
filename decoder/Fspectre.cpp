/*
 * Draws the decoder's spectrum curve, waterfall and level strip from what the capture thread
 * delivers, and turns clicks in them into filter and threshold changes. Attach supplies the
 * thread, StartSpectrum resets the view and starts a timer, and each tick runs Refresh, which
 * passes fresh data to DrawSpectrum and DrawAmplitude. Those paint into images that persist
 * between ticks, so old lines are erased by repainting them in black at remembered positions.
 * SetFilter is the one route to the band-pass filter, shared by clicks and auto goto. Detach must
 * come before the capture thread is destroyed.
 */
#include "decoder/Fspectre.h"

#include "decoder/SoundCap.h"
#include "engine/EngineMessages.h"
#include "platform/MsgQueue.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

constexpr int kScreenFrameMs = 16; // one draw per 60 Hz screen frame
constexpr size_t kLevelsPerFrame = 256;

// Returns the object it names, so a control can be created, named and assigned in one expression.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(name);
    return object;
}

} // namespace

// ---------------------------------------------------------------- paint box

TPaintBox::TPaintBox(int widthPx, int heightPx, QWidget *parent)
    : QWidget(parent), image(widthPx, heightPx, QImage::Format_RGB32)
{
    // Fixed: the frame's tables are built for this size.
    setFixedSize(widthPx, heightPx);
    // A QImage made from a size alone holds undefined pixels until it is filled.
    image.fill(Qt::black);
    // Without tracking, Qt reports moves only while a button is held, and the frequency readout
    // has to follow a hovering cursor.
    setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void TPaintBox::mouseMoveEvent(QMouseEvent *e)
{
    // Handlers are optional: the waterfall box has none, and calling an empty std::function would
    // throw.
    if (mouseMove)
        mouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}

void TPaintBox::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Qt gives the release to the pressed box even outside it: ignored.
    if (!rect().contains(p))
        return;
    if (mouseUp)
        mouseUp(p.x(), p.y());
}

// ---------------------------------------------------------------- frame

TfrmSpc::TfrmSpc(QWidget *parent) : QWidget(parent)
{
    setObjectName("frmSpectre");
    // The boxes and controls start without a parent; adding their layouts to this frame's column
    // makes them its children, so Qt deletes them with it. The two lower boxes, 203 + 244 pixels,
    // add up to the 447 of the upper one.
    pbx = named(new TPaintBox(447, 106), "pbx");
    pbx->setCursor(Qt::UpArrowCursor);
    pbxWF = named(new TPaintBox(203, 99), "pbxWF");
    pbxAmp = named(new TPaintBox(244, 99), "pbxAmp");
    pbxAmp->setToolTip("Threshold : click to change value");
    pbx->mouseMove = [this](int x, int y) { pbxMouseMove(x, y); };
    pbx->mouseUp = [this](int x, int y) { pbxMouseUp(x, y); };
    pbxAmp->mouseUp = [this](int x, int y) { pbxAmpMouseUp(x, y); };

    lblFilter = named(new QLabel("Filter :"), "lblFilter");
    txtFreq = named(new QLabel("0"), "txtFreq");
    txtFreq->setToolTip("Shows the band-pass filter center frequency");
    lblHz = named(new QLabel("Hz."), "lblHz");
    lblCurseur = named(new QLabel("(      )"), "lblCurseur");
    lblCurseur->setToolTip("Shows the frequency et mouse cursor position");
    chkGrille = named(new QCheckBox("Grille"), "chkGrille");
    chkGrille->setToolTip("Shows the frequency grid");
    chkGrille->setEnabled(false);
    chkAutoGo = named(new QCheckBox("Auto goto max"), "chkAutoGo");
    chkAutoGo->setEnabled(false);
    tbGotoBW = named(new QSlider(Qt::Horizontal), "tbGotoBW");
    tbGotoBW->setRange(5, 25);
    tbGotoBW->setValue(5);
    tbGotoBW->setToolTip("Auto Goto bandWidth");
    tbGotoBW->setEnabled(false);
    chkAutoThreshold = named(new QCheckBox("Auto threshold"), "chkAutoThreshold");
    chkAutoThreshold->setChecked(true);
    chkAutoThreshold->setEnabled(false);
    ckCapToFile = named(new QCheckBox("Capture to file"), "ckCapToFile");
    ckCapToFile->setToolTip("Sound capture is saved in the file SoundCapture.wav");
    ckCapToFile->setEnabled(false); // only while drawing
    cmdWaveLoad = named(new QPushButton("Load file"), "cmdWaveLoad");
    cmdWaveLoad->setToolTip("Load a wav file to decode");
    cmdWaveLoad->setVisible(false);
    cmdWaveLoad->setEnabled(false);

    // These handlers hang on clicked, which setChecked() does not emit. Code can therefore untick
    // a box, even inside its own handler, without running the handler again.
    connect(chkGrille, &QCheckBox::clicked, this, [this] { chkGrilleClick(); });
    connect(chkAutoGo, &QCheckBox::clicked, this, [this] { chkAutoGoClick(); });
    connect(chkAutoThreshold, &QCheckBox::clicked, this, [this] { chkAutoThresholdClick(); });
    connect(ckCapToFile, &QCheckBox::clicked, this, [this] { ckCapToFileClick(); });
    connect(cmdWaveLoad, &QPushButton::clicked, this, [this] { cmdWaveLoadClick(); });

    // Boxes at their fixed sizes, the controls in two rows under them.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pbx);
    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(0);
    boxes->addWidget(pbxWF);
    boxes->addWidget(pbxAmp);
    boxes->addStretch(1);
    column->addLayout(boxes);
    auto *rowA = new QHBoxLayout;
    rowA->addWidget(lblFilter);
    rowA->addWidget(txtFreq);
    rowA->addWidget(lblHz);
    rowA->addWidget(lblCurseur);
    rowA->addWidget(chkGrille);
    rowA->addWidget(chkAutoGo);
    rowA->addStretch(1);
    column->addLayout(rowA);
    auto *rowB = new QHBoxLayout;
    rowB->addWidget(tbGotoBW);
    rowB->addWidget(chkAutoThreshold);
    rowB->addWidget(ckCapToFile);
    rowB->addWidget(cmdWaveLoad);
    rowB->addStretch(1);
    column->addLayout(rowB);

    tmDraw = named(new QTimer(this), "tmDraw");
    tmDraw->setInterval(kScreenFrameMs);
    connect(tmDraw, &QTimer::timeout, this, [this] { Refresh(); });
    geometry.Init(pbx->width(), pbx->height(), sampleRateHz);
}

TfrmSpc::~TfrmSpc() = default;

void TfrmSpc::Attach(TSoundCapThread *capture_, int sampleRateHz_)
{
    capture = capture_;
    sampleRateHz = sampleRateHz_;
    // The mapping between bins, pixels and Hz depends on the sample rate, so it is rebuilt for the
    // new stream.
    geometry.Init(pbx->width(), pbx->height(), sampleRateHz);
}

void TfrmSpc::Detach()
{
    tmDraw->stop();
    drawing = false;
    capture = nullptr;
}

// Ask again at each use instead of keeping the pointer across events: the thread can end at any
// time, and callers then get null.
TSoundCapThread *TfrmSpc::Capture() const
{
    // An ended capture thread is never used again.
    return capture != nullptr && !capture->Finished() ? capture : nullptr;
}

// ---------------------------------------------------------------- start/stop

void TfrmSpc::StartSpectrum()
{
    if (started)
        return;
    try {
        TSoundCapThread *cap = Capture();
        if (cap == nullptr || !vyr::postThreadMessage(cap->ThreadID(), UM_CAP_START, 0, 0)) {
            if (host.showBox)
                host.showBox("Audio error");
        }
        // InitView clears started and drawing, so it has to run before cmdStartCapClick and before
        // started is set below.
        InitView();
        passCount = 0;
        cmdStartCapClick();
        if (host.started)
            host.started();
        chkAutoThreshold->setEnabled(true);
        chkAutoGo->setEnabled(true);
        chkGrille->setEnabled(true);
        tbGotoBW->setEnabled(true);
        ckCapToFile->setEnabled(true);
        started = true;
        tmDraw->start();
    } catch (...) {
        started = false;
        if (host.showBox)
            host.showBox(QString::fromUtf8("Erreur à la création de la fenêtre"));
    }
}

void TfrmSpc::StopSpectrum()
{
    try {
        if (TSoundCapThread *cap = Capture()) {
            vyr::postThreadMessage(cap->ThreadID(), UM_CAP_STOP, 0, 0);
            if (cap->CaptureToFile())
                cap->StopCaptureToFile();
        }
        tmDraw->stop();
        cmdStopCapClick();
        ckCapToFile->setChecked(false);
        ckCapToFile->setEnabled(false);
        FreeView();
    } catch (...) {
        if (host.showBox)
            host.showBox(QString::fromUtf8("Erreur à la libération des ressources"));
    }
    // Outside the try block, so that a failed stop still lets StartSpectrum run again.
    started = false;
}

void TfrmSpc::InitView()
{
    started = false;
    boxHeight = pbx->height();
    boxWidth = pbx->width();
    geometry.Init(boxWidth, boxHeight, sampleRateHz);
    drawing = false;
    // The first pass erases a "previous" curve too; on the bottom row that only paints black on
    // black.
    prevCurveY.fill(boxHeight - 1);
    if (TSoundCapThread *cap = Capture()) {
        float discard[TCapturePath::kBins];
        cap->Path().TakeSpectrum(discard); // the next one is fresh
    }
    spectrumNotice = false;
    ClearSpectrum();
    ClearWaterfall();
    ClearAmplitude();
    mouseX = mouseY = 0;
    // A markerX of 0 means "not placed yet": the next DrawSpectrum puts the marker at the keyer's
    // tone.
    markerX = markerY = 0;
    prevMarkerX = prevMarkerY = 0;
    prevGotoLeft = prevGotoRight = 0;
    autoMaxX = 0;
    autoGoto.Reset();
}

void TfrmSpc::FreeView()
{
    // The column table lives in the geometry and stays valid: nothing to free.
}

void TfrmSpc::SetFilter(int toneHz)
{
    // Remembered even with no capture thread, since auto goto compares its next choice with this
    // value.
    filterHz = toneHz;
    if (TSoundCapThread *cap = Capture())
        cap->SetFilter(toneHz);
}

// ---------------------------------------------------------------- drawing

void TfrmSpc::Refresh()
{
    TSoundCapThread *cap = Capture();
    if (cap == nullptr || !drawing)
        return;
    TCapturePath &path = cap->Path();
    // The flag is cleared before the data is taken, so a notice that arrives during the draw stays
    // set for the next frame. Several notices between two frames lead to one draw. The acquire
    // pairs with the release in SpectrumNotice, making what was written before the notice visible
    // here.
    if (spectrumNotice.exchange(false, std::memory_order_acq_rel)) {
        float magnitudes[TCapturePath::kBins];
        path.TakeSpectrum(magnitudes);
        DrawSpectrum(magnitudes);
    }
    if (levelsNotice.exchange(false, std::memory_order_acq_rel)) {
        TLevelPoint points[kLevelsPerFrame];
        const size_t n = path.TakeLevels(points, kLevelsPerFrame);
        for (size_t i = 0; i < n; ++i)
            DrawAmplitude(points[i]);
    }
    // Qt coalesces these into one repaint per screen frame.
    pbx->update();
    pbxWF->update();
    pbxAmp->update();
}

void TfrmSpc::DrawSpectrum(const float *magnitudes)
{
    if (!drawing)
        return;
    // DrawGrid opens its own painter on this image, and Qt allows one active painter per image, so
    // it must finish before p is created. The grid is redrawn on each pass because erasing curves
    // and markers cuts holes in it.
    if (chkGrille->isChecked())
        DrawGrid();
    QPainter p(&pbx->image);
    p.setPen(Qt::blue);
    p.drawText(5, 2 + p.fontMetrics().ascent(), "BF Spectrum");

    // Erase the last curve by drawing it in black: cheaper than a clear.
    QPoint points[TSpectrumGeometry::kBins];
    // Bin 0, the constant part of the signal, is left out: bin 1 becomes point 0 and bin 254 point
    // 253, giving 254 points.
    for (int bin = 1; bin <= 254; ++bin)
        points[bin - 1] = QPoint(geometry.BinX(bin), prevCurveY[static_cast<size_t>(bin)]);
    p.setPen(Qt::black);
    p.drawPolyline(points, 254);

    const bool autoGo = chkAutoGo->isChecked();
    const int threshold = Capture() ? Capture()->Path().decodeThreshold.load() : 0;
    for (int bin = 1; bin < TSpectrumGeometry::kBins; ++bin) {
        const int y = geometry.CurveY(magnitudes[bin]);
        prevCurveY[static_cast<size_t>(bin)] = y;
        if (bin <= 254)
            points[bin - 1] = QPoint(geometry.BinX(bin), y);
    }
    p.setPen(Qt::red);
    p.drawPolyline(points, 254);
    // Releases the image, because DrawMarkers below opens painters on it.
    p.end();

    // One filter change per pass, to the strongest qualifying bin.
    if (autoGo) {
        // The search limits are the pixel positions left by the last DrawMarkers call made with
        // auto goto on, so they lag one pass behind the marker.
        const int bin = geometry.AutoGotoBin(magnitudes, gotoLeft, gotoRight, threshold);
        if (bin >= 0) {
            autoMaxX = geometry.ClampX(geometry.BinX(bin));
            // A result of 0 or less leaves the filter alone. Only the filter and the yellow line
            // follow the signal; the white marker stays where the user put it.
            const int hz = autoGoto.Next(geometry, magnitudes, bin, filterHz);
            if (hz > 0)
                SetFilter(hz);
        }
    }
    // The marker is placed at the tone, or at 700 Hz if the owner gives none; the filter itself is
    // not changed here.
    if (markerX == 0) {
        const int tone = host.toneHz ? host.toneHz() : 700;
        markerX = geometry.HzToX(tone);
        txtFreq->setText(QString::number(tone));
    }
    DrawMarkers(markerX, markerY);

    // Waterfall: one column per pass, the bins downwards.
    QPainter w(&pbxWF->image);
    const int wfWidth = pbxWF->image.width();
    // The column wraps instead of scrolling, overwriting the oldest one. In a box 203 wide,
    // waterfallColumn 192 draws at x = 202 and 193 draws at x = 0.
    const int x = (waterfallColumn + 10) % wfWidth;
    int y0 = 0;
    for (int bin = 1; bin < TSpectrumGeometry::kBins && bin < wfWidth; ++bin) {
        const int y1 = geometry.WaterfallY(bin);
        w.setPen(QColor(0, 0, TSpectrumGeometry::WaterfallBlue(magnitudes[bin])));
        // Each bin fills the rows from the previous bin's end to its own, so the segments join
        // without gaps.
        w.drawLine(x, y0, x, y1);
        y0 = y1;
    }
    waterfallColumn = (waterfallColumn + 1) % wfWidth;
    ++passCount;
}

void TfrmSpc::DrawMarkers(int x, int y)
{
    const int h = geometry.GotoHalfWidth(tbGotoBW->value());
    const bool autoGo = chkAutoGo->isChecked();
    // Old lines go first, so that a new line on the same column is not wiped out. Erasing also
    // cuts the curve, which the next spectrum pass redraws.
    EraseLine(prevMarkerX);
    if (autoGo) {
        EraseLine(prevGotoLeft);
        EraseLine(prevGotoRight);
        EraseLine(prevAutoMaxX);
    }
    QPainter p(&pbx->image);
    p.setPen(Qt::white);
    p.drawLine(x, 0, x, boxHeight);
    if (autoGo) {
        gotoLeft = x - h;
        gotoRight = x + h;
        p.setPen(QColor(0, 0, 128)); // navy
        p.drawLine(gotoLeft, 0, gotoLeft, boxHeight);
        p.drawLine(gotoRight, 0, gotoRight, boxHeight);
        p.setPen(Qt::yellow);
        p.drawLine(autoMaxX, 0, autoMaxX, boxHeight);
    }
    // Stored rather than recomputed next time: the slider may have moved by then, and the lines
    // must be erased where they were drawn.
    prevGotoLeft = x - h;
    prevGotoRight = x + h;
    prevAutoMaxX = autoMaxX;
    prevMarkerX = x;
    prevMarkerY = y;
}

void TfrmSpc::EraseLine(int x)
{
    QPainter p(&pbx->image);
    p.setPen(Qt::black);
    p.drawLine(x, 0, x, pbx->image.height());
}

void TfrmSpc::DrawGrid()
{
    QPainter p(&pbx->image);
    p.setPen(QColor(0, 128, 128)); // teal
    const int mid = pbx->image.height() / 2;
    p.drawLine(0, mid, pbx->image.width(), mid);
    int f = 100;
    for (int x = 0; x < geometry.Width(); ++x) {
        // A tick goes on the first pixel strictly above each multiple of 100 Hz. With neighbouring
        // pixels at 90 and 110 Hz, the 100 Hz tick lands on the second.
        if (geometry.PixelHz(x) > f) {
            const int t = TSpectrumGeometry::GridTickHalf(f);
            p.drawLine(x, mid - t, x, mid + t);
            f += 100;
        }
    }
}

void TfrmSpc::DrawAmplitude(const TLevelPoint &point)
{
    const int h = pbxWF->image.height(); // the strip and the waterfall share one height
    const int width = pbxAmp->image.width();
    // The strip wraps like the waterfall: in a box 244 wide, column 243 is followed by 0. Only
    // this column is cleared, so older ones stay until the strip comes round again.
    const int x = stripX % width;
    QPainter p(&pbxAmp->image);
    p.setPen(Qt::black);
    p.drawLine(x, 0, x, h);
    // The threshold of this step, not the one of the moment.
    const int thresholdY = TSpectrumGeometry::LevelY(point.threshold, h);
    // The threshold segment is white where the level exceeds it and navy elsewhere, which shows
    // detection along the strip.
    p.setPen(point.level > point.threshold ? QColor(Qt::white) : QColor(0, 0, 128));
    p.drawLine(x - 1, thresholdY, x, thresholdY);
    const int levelY = TSpectrumGeometry::LevelY(point.level, h);
    p.setPen(Qt::cyan); // aqua
    // Joins the previous level to this one. At x = 0 the start lies at -1, outside the image, and
    // is clipped.
    p.drawLine(x - 1, stripLastY, x, levelY);
    stripLastY = levelY;
    stripX = (x + 1) % width;
}

void TfrmSpc::ClearSpectrum()
{
    pbx->image.fill(Qt::black);
    pbx->update();
}

void TfrmSpc::ClearWaterfall()
{
    pbxWF->image.fill(Qt::black);
    pbxWF->update();
}

void TfrmSpc::ClearAmplitude()
{
    pbxAmp->image.fill(Qt::black);
    pbxAmp->update();
}

// ---------------------------------------------------------------- events

void TfrmSpc::pbxMouseMove(int x, int y)
{
    mouseX = x;
    mouseY = y;
    // During a drag Qt also reports positions outside the box, so x may be negative or past the
    // last pixel.
    if (started && x >= 0 && x < geometry.Width())
        lblCurseur->setText(QString("(F=%1 Hz)").arg(geometry.PixelHz(x)));
}

void TfrmSpc::pbxMouseUp(int x, int y)
{
    if (x < 0 || x >= geometry.Width() || y < 0 || y >= pbx->height())
        return;
    markerX = x;
    markerY = y;
    autoMaxX = x;
    if (started) {
        DrawMarkers(x, y);
        txtFreq->setText(QString::number(geometry.PixelHz(x)));
        SetFilter(geometry.PixelHz(x));
        pbx->update();
    }
}

void TfrmSpc::pbxAmpMouseUp(int, int y)
{
    if (!started)
        return;
    // The click sets the minimum, not the current threshold; the strip draws the threshold stored
    // in each level point.
    if (TSoundCapThread *cap = Capture())
        cap->Path().decodeThresholdMin = TSpectrumGeometry::ThresholdFromClick(y, pbxAmp->height());
}

void TfrmSpc::chkGrilleClick()
{
    // A pass blackens only the old curve and markers, so the grid would remain without a full
    // clear. The curve returns with the next spectrum.
    if (!chkGrille->isChecked())
        ClearSpectrum();
}

void TfrmSpc::chkAutoGoClick()
{
    autoGoto.Reset();
    if (!chkAutoGo->isChecked() && started) {
        EraseLine(prevGotoLeft);
        EraseLine(prevGotoRight);
        EraseLine(autoMaxX);
        // Auto goto may have moved the filter away from the marker, so the filter returns to the
        // marker's frequency.
        SetFilter(geometry.PixelHz(markerX));
        pbx->update();
    }
}

void TfrmSpc::chkAutoThresholdClick()
{
    if (TSoundCapThread *cap = Capture())
        cap->Path().autoThreshold = chkAutoThreshold->isChecked();
}

void TfrmSpc::ckCapToFileClick()
{
    TSoundCapThread *cap = Capture();
    if (!drawing || cap == nullptr) {
        ckCapToFile->setChecked(false);
        return;
    }
    if (ckCapToFile->isChecked()) {
        // The start is only posted, so the capture thread handles it in its own time, possibly
        // after the file has been opened below.
        if (cap->IsStopped())
            vyr::postThreadMessage(cap->ThreadID(), UM_CAP_START, 0, 0);
        if (cap->StartCaptureToFile() != 0) {
            // Nothing is recorded: the box must not say otherwise.
            ckCapToFile->setChecked(false);
            if (host.showStatus)
                host.showStatus("SoundCapture.wav cannot be created");
        }
    } else {
        cap->StopCaptureToFile();
    }
}

void TfrmSpc::cmdWaveLoadClick()
{
    try {
        const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), "Wav files (*.wav)");
        if (name.isEmpty())
            return;
        FILE *f = std::fopen(name.toLocal8Bit().constData(), "rb");
        if (f == nullptr) {
            if (host.showMessage)
                host.showMessage("00012");
            return;
        }
        // Looked up after the dialog, which runs its own event loop: the thread may have ended
        // while it was open. The file is closed right after the call, so f is valid only during
        // LoadWave.
        if (TSoundCapThread *cap = Capture())
            cap->LoadWave(f);
        std::fclose(f);
        ckCapToFile->setChecked(false);
        // Called by hand because setChecked emits no clicked signal; with the box unticked, this
        // ends a running capture to file.
        ckCapToFileClick();
    } catch (...) {
    }
}
