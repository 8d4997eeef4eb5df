/*
 * Forwards the decoder's notes and rests to a TMidiWriter between Open and Close, and keeps an
 * atomic flag that other threads can read without touching the writer.
 */
#include "training/MidiRecorder.h"

#include "training/Fileutl.h"

// The report is copied for this class first, then moved into the writer.
TMidiDecodeRecorder::TMidiDecodeRecorder(std::string folder_, int instrument_, TMidiReport report_)
    : folder(std::move(folder_)), instrument(instrument_), report(report_), writer(std::move(report_))
{
}

TMidiDecodeRecorder::~TMidiDecodeRecorder()
{
    writer.MidiCloseFile();
}

std::string TMidiDecodeRecorder::FileName(const std::string &name) const
{
    const std::string path = name.find('/') == std::string::npos ? folder + name : name;
    return ChangeFileExt(path, ".mid");
}

int TMidiDecodeRecorder::Open(const std::string &path)
{
    // Never the folder the program happened to start in: the data folder.
    const int result = writer.MidiOpenFile(FileName(path), instrument);
    recording = result == 0;
    return result;
}

void TMidiDecodeRecorder::WriteNote(int ms)
{
    writer.MidiWriteNote(ms);
}

void TMidiDecodeRecorder::AddRest(int ms)
{
    writer.MidiAddRest(ms);
}

void TMidiDecodeRecorder::Close()
{
    // Without an open file the writer returns 0, so an extra Close reports nothing.
    if (writer.MidiCloseFile() != 0 && report)
        report("Ecriture du fichier midi impossible. Abandon");
    recording = false;
}
