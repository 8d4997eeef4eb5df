// How the decoder's workers reach the decoder panel (the spectrum frame and
// the decoded-text box). The panel implements this interface; every call
// comes from a worker thread (the audio callback or the decoder thread),
// must return at once and must never wait for the GUI. Each call only says
// "something new is ready": the panel then reads the values from their owner
// (TCapturePath, TVyrDecode) on the GUI thread. The owners coalesce the
// calls: a new one is made only after the panel has taken the previous data.
#pragma once

class IDecoderPanel {
public:
    virtual ~IDecoderPanel() = default;

    // Audio thread: new magnitudes (TCapturePath::TakeSpectrum).
    virtual void SpectrumReady() = 0;
    // Audio thread: new amplitude-strip columns (TCapturePath::TakeLevels).
    virtual void AmplitudeReady() = 0;
    // Audio thread, at most once per capture: the processing of a buffer
    // failed (the panel shows message "00028").
    virtual void ProcessingFailed() = 0;
    // Decoder thread: decoded text, dot length and speed to show
    // (TVyrDecode::TakeDecodedText).
    virtual void DecodedTextReady() = 0;
    // Decoder thread: the mark lamp changed (TVyrDecode::MarkOn).
    virtual void MarkLampChanged() = 0;
    // Decoder thread: the system beep of the recording commands.
    virtual void Beep() = 0;
};
