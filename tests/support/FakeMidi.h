// A fake MIDI service: named devices (an empty name cannot be read), the one
// open input's callbacks driven from the test thread.
#pragma once

#include "engine/Midiin.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Stands in for a MIDI input service with a single open slot, shared by the inputs Create hands
// out. A successful Open moves the caller's callbacks into the factory, where send and lose call
// them directly on the calling thread, and Close clears them. One mutex covers opening, closing
// and delivery, so once Close returns, none of that input's callbacks is still running. The inputs
// refer back to the factory, which must outlive them.
class FakeMidi : public IMidiInputFactory {
public:
    explicit FakeMidi(std::vector<std::string> names = {}) : names_(std::move(names)) {}

    std::unique_ptr<IMidiInput> Create() override
    {
        if (!available)
            return nullptr;
        return std::make_unique<Input>(*this);
    }
    // Test thread: a message or the loss of the open device; false when none is open.
    bool send(std::vector<unsigned char> bytes)
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!onMessage_)
            return false;
        // Runs with mutex_ held, so the callback must not close the input or call send or lose,
        // which lock the same non-recursive mutex.
        onMessage_(bytes);
        return true;
    }
    bool lose()
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!onError_)
            return false;
        // Reporting the loss leaves the slot taken: openIndex and both callbacks stay until the
        // input is closed, and Open fails until then.
        onError_("device removed");
        return true;
    }
    bool isOpen() const { return openIndex.load() >= 0; }

    std::atomic<bool> available{true};
    std::atomic<int> openIndex{-1};
    std::atomic<int> opens{0};

private:
    class Input : public IMidiInput {
    public:
        explicit Input(FakeMidi &f) : f_(f) {}
        ~Input() override { Close(); }
        int PortCount() override { return static_cast<int>(f_.names_.size()); }
        bool PortName(int index, std::string &name) override
        {
            if (index < 0 || index >= PortCount() || f_.names_[index].empty())
                return false;
            name = f_.names_[index];
            return true;
        }
        bool Open(int index, MessageCallback onMessage, ErrorCallback onError) override
        {
            std::lock_guard<std::mutex> l(f_.mutex_);
            if (index < 0 || index >= PortCount() || f_.openIndex.load() >= 0)
                return false;
            f_.openIndex = index;
            ++f_.opens;
            f_.onMessage_ = std::move(onMessage);
            f_.onError_ = std::move(onError);
            mine_ = true;
            return true;
        }
        void Close() override
        {
            std::lock_guard<std::mutex> l(f_.mutex_);
            // An input that holds no successful Open must leave the slot alone, or its destructor
            // would drop another input's callbacks.
            if (!mine_)
                return;
            mine_ = false;
            f_.openIndex = -1;
            f_.onMessage_ = nullptr;
            f_.onError_ = nullptr;
        }

    private:
        FakeMidi &f_;
        bool mine_ = false;
    };

    std::vector<std::string> names_;
    std::mutex mutex_;
    IMidiInput::MessageCallback onMessage_;
    IMidiInput::ErrorCallback onError_;
};

} // namespace testsupport
