// The serial-port layer of the keying: opening a COM port with its settings,
// closing it, raising and dropping RTS and DTR, the status-bar report of a
// failure ("Erreur %d, %s" with the errno and its text), and the list of the
// ports present. The ports come from one factory (the tty one by default, a
// fake in tests). Any thread, except where a function says otherwise.
#pragma once

#include "platform/SerialPort.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An open port. Shared by the keying line and a key input using the same
// number; closed once, by the owner, after every user has stopped.
struct TComPort {
    std::unique_ptr<vyr::ISerialPort> port;
    int number = 0;
    // The last line error reported for this port: the same failure on every
    // element is shown once, not once per key-down.
    std::atomic<int> reportedError{0};
};
using TComHandle = std::shared_ptr<TComPort>;

// The factory the layer opens ports with; null = the tty factory.
void SetSerialPortFactory(vyr::ISerialPortFactory *factory);
vyr::ISerialPortFactory &SerialPortFactory();
// Where status-bar texts go (the main window hands them to its GUI thread).
void SetComStatusSink(std::function<void(const std::string &)> sink);

// "Erreur %d, %s" of code to the status bar, after prefix; returns code.
int ShowComError(int code, std::string_view prefix = {});

// Opens COMn: 0, or the errno of the failing step (reported, after "COMn: "
// when namePort is set). handle is null when the port could not be opened;
// it is set, and the caller closes it, when the port opened but could not
// be set up.
int OpenComPort(int n, TComHandle &handle, bool namePort = false);
// 1 when closed (handle null afterwards); -1 for a null handle, or when
// closing fails (reported).
int CloseComPort(TComHandle &handle);
// Raises (1) or drops (0) the line: 0, or -1 after reporting the failure
// (a null handle gives -1 without a report).
int SetComRTS(const TComHandle &handle, int on);
int SetComDTR(const TComHandle &handle, int on);

// The ports present, as "COMn" texts, through a set made once in Begin.
struct TComEnumSet {
    std::vector<std::string> names;
    std::size_t next = 0;
};
// The set, or null (errorFlag -1) when the ports cannot be listed.
TComEnumSet *ComPortsEnumBegin(int &errorFlag);
// 1 with the next name, 0 at the end, -1 for a null set.
int ComPortsEnumNext(TComEnumSet *set, std::string &name, bool restart);
// Frees the set; 1, or 0 for a null set.
int ComPortsEnumEnd(TComEnumSet *set);
