// Every test process points the COM table and the joystick at an empty
// temporary folder, so no test can open a real port (/dev/ttyS0 is the
// system console on the build machines) or a real joystick. A value set by
// the caller (scripts/test) is kept.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testsupport {

class DeviceIsolation {
public:
    DeviceIsolation()
    {
        char tmpl[] = "/tmp/vyr-devices-XXXXXX";
        if (const char *d = mkdtemp(tmpl))
            dir_ = d;
        else
            dir_ = "/nonexistent/vyr-devices";
        setenv("VYR_SERIAL_DIR", dir_.c_str(), 0);
        setenv("VYR_JOYSTICK_DEVICE", (dir_ + "/js-absent").c_str(), 0);
    }
    ~DeviceIsolation() { rmdir(dir_.c_str()); }

private:
    std::string dir_;
};

} // namespace testsupport
