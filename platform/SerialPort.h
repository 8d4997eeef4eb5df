// Serial ports: the COM number table, a port with its modem lines, and the
// factory that opens ports (the real tty one, or a fake in tests).
//
// COM numbers sit in fixed slots so that plugging an adapter never moves
// another port's number:
//   COM1..COM4   -> /dev/ttyS0..3
//   COM5..COM20  -> /dev/ttyUSB0..15
//   COM21..COM36 -> /dev/ttyACM0..15
// With VYR_SERIAL_DIR set, COMn is the entry "COMn" of that folder instead
// (a link to a pseudo-terminal in tests), and no /dev path is ever used.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vyr {

// Modem line bits, out (RTS, DTR) and in (CTS, DSR, RI, DCD).
enum ModemLine : int {
    kLineRts = 1,
    kLineDtr = 2,
    kLineCts = 4,
    kLineDsr = 8,
    kLineRing = 16,
    kLineCd = 32,
};

inline constexpr int kComPortCount = 36;

// The device path of COMn, or "" when n has no slot. Reads VYR_SERIAL_DIR.
std::string ComPortPath(int n);

// One open port. The key threads and the GUI share it: every call is one
// system call on the descriptor, and Close() is for the owner only, after
// every user has stopped.
class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    // Raises or drops one output line; 0, or the errno of the failure.
    virtual int SetLine(int line, bool on) = 0;
    // The input and output lines now (ModemLine bits); 0 or errno.
    virtual int GetLines(int &lines) = 0;
    // 0 or errno; a second call does nothing.
    virtual int Close() = 0;
};

// Opens and lists ports. Opening: read-write, not shared (a second opener
// gets EBUSY), 9600 baud 8N1, RTS and DTR dropped at once.
class ISerialPortFactory {
public:
    virtual ~ISerialPortFactory() = default;
    // The port, or null with the errno of the failing step in error. A port
    // that opened but could not be set up is returned with that error (the
    // caller decides whether it keeps it). readError: a failure of reading
    // the settings, reported by the caller but not fatal.
    virtual std::unique_ptr<ISerialPort> Open(int n, int &error, int &readError) = 0;
    // Numbers of the ports present, ascending.
    virtual std::vector<int> Present() = 0;
};

// The tty factory on the table above.
ISerialPortFactory &systemSerialPorts();

} // namespace vyr
