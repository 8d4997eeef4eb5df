// The settings dialog's logic that needs no window: port numbers of list
// entries, the sound device's rates and channel pairs, the General MIDI
// names, and the log parameter editor's Apply over "LogParam.ini". GUI
// thread (nothing here is shared).
#pragma once

#include <string>
#include <vector>

class TDevCapa;

// The number of a "COMn" entry: up to three characters from the fourth, 0
// when they are not a number or the index is outside the list.
int PortNumberOfItem(const std::vector<std::string> &list, int index);

// The device number of a MIDI input entry "n : name"; 0 for the empty entry
// or a text that does not start so.
int MidiDeviceOfItem(const std::string &item);

// "1-2", "3-4" ... for a device with n output channels ("1" when n is 1).
std::vector<std::string> OutputChannelPairs(int channels);
// The standard rates ("32000" ... "96000") the device supports for output.
std::vector<std::string> OutputSampleRates(const TDevCapa &device);
// The rate to keep for a device that offers `offered`: the remembered one
// when offered, else 48000, else the highest below it, else the lowest; empty
// when nothing is offered.
std::string PickSampleRate(const std::vector<std::string> &offered, const std::string &remembered);

// "1;Acoustic Grand Piano" ... "128;Gunshot".
std::vector<std::string> GeneralMidiEntries();

// One row of the log parameter editor.
struct TLogParamRow {
    std::string key;
    std::string value;
    bool operator==(const TLogParamRow &) const = default;
};

// The sections the editor lists, in file order: the file's section names
// without the nameless ones that a "[" or "[]" line makes, whose rows could
// not be written back under any name.
std::vector<std::string> LogParamSectionsOf(const std::vector<std::string> &sections);

// "key=value" lines as the ini file gives them, split at the first '='.
std::vector<TLogParamRow> LogParamRowsOf(const std::vector<std::string> &lines);

// Empty when every row can be stored, else the message naming the first row
// that cannot: a key with '=', ']', a leading '[' or ';', or a control
// character; a value with a line break or another control character; a key
// given twice (Windows-1252 case does not count, as in the ini file). Rows
// whose key is empty are skipped.
std::string CheckLogParamRows(const std::vector<TLogParamRow> &rows);

// Applies the editor's rows to one section of the file: keys the editor no
// longer has are deleted (every line of them), changed values and new keys
// written in row order, rows with an empty key skipped. A key the section
// holds on several lines keeps only its last line, with the row's value.
// The whole file is replaced at once, so a failure leaves it as it was.
// Empty on success, else the message to show.
std::string ApplyLogParamSection(const std::string &path, const std::string &section,
                                 const std::vector<TLogParamRow> &original,
                                 const std::vector<TLogParamRow> &rows);
