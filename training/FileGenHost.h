// What the WAV/MP3 generator and the MIDI conversion need of the main
// window: folders and language, the keyer settings of the moment, the
// keyboard page's text, the shared file counter, and the boxes and dialogs
// that talk to the user. The main window implements it; tests use a fake.
// Texts are Windows-1252. GUI thread only.
#pragma once

#include "engine/Tcwkeyer.h"
#include "training/Wavrender.h"

#include <string>

class IFileGenHost : public IWavRenderHost {
public:
    virtual std::string ExeDir() const = 0;  // ends with '/'
    virtual std::string DataDir() const = 0; // ends with '/'
    virtual int LanguageIndex() const = 0;
    virtual std::string LanguageFile() const = 0; // window texts

    // The main window's keyer settings.
    virtual int SpeedWpm() const = 0; // the speed track bar
    virtual int CharGap() const = 0;  // [dot units]
    virtual int WordGap() const = 0;  // [dot units]
    virtual int RiseTime() const = 0; // [0.1 ms]
    virtual double ToneHz() const = 0;
    virtual int SampleRate() const = 0; // OutputSampleRate [Hz]
    virtual int MidiInstrument() const = 0;
    virtual void FillContextVariables(TCWContext &context) = 0;
    virtual TCWVoiceLookup *Vocal() = 0;

    // The keyboard page's text, or only its selection.
    virtual std::string KeyboardText(bool selectionOnly) const = 0;
    // The file name of the text file dialog, which the generators also
    // take their default name from and leave their choice in.
    virtual std::string &TextFileName() = 0;
    // The shared counter of default names: its value, then one more.
    virtual int TakeFileCounter() = 0;

    // A file to write; path holds the proposal and gets the choice. filter
    // is a message text in the "caption|*.ext|..." form. False when cancelled.
    virtual bool ChooseSaveFile(const std::string &filter, const std::string &defaultExt,
                                std::string &path) = 0;
    // Shows a folder in the file manager.
    virtual void OpenFolder(const std::string &folder) = 0;
};

// The name a generator proposes: the text file's name, or "VyrCW" and the
// next counter value when that name is empty or one of ours ("VyrCW...").
// The text file name takes the result.
std::string TakeDefaultFileName(IFileGenHost &host);
