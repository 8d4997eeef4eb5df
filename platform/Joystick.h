// The joystick as two paddle buttons: a reader thread on the Linux joystick
// device (/dev/input/js<n-1> for joystick n, or VYR_JOYSTICK_DEVICE) that
// turns button 1 and 2 changes into the main window's MM_JOY1BUTTONDOWN (949)
// and MM_JOY1BUTTONUP (951) messages. Each message carries only the button
// that changed: down 1 or 2 (with its change bit 0x100 or 0x200), up 0x100
// or 0x200. The synthetic start-up records (JS_EVENT_INIT) are ignored, and a
// device that goes away releases every button it held.
#pragma once

#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vyr {

// The device path of joystick port (1-based; below 1 counts as 1).
std::string JoystickPath(int port);
// Joystick devices present: with VYR_JOYSTICK_DEVICE 1 when that path
// exists, else 0; otherwise the /dev/input/js* entries.
int JoystickCount();

class TJoystickReader : public Thread {
public:
    using PostFn = std::function<void(std::uint32_t msg, int wParam)>;

    // Not started. post: a window message to the main window (any thread).
    TJoystickReader(std::string path, PostFn post);
    ~TJoystickReader() override;

    // Owner: ends the thread and waits for it.
    void Stop();
    // True while the device is open.
    bool IsOpen() const { return open_.load(); }

protected:
    void Execute() override;

private:
    void Button(int number, bool down);

    std::string path_;
    PostFn post_;
    int wake_[2] = {-1, -1};
    int held_ = 0; // button bits 1, 2 held
    std::atomic<bool> open_{false};
};

} // namespace vyr
