/*
 * Opens, closes and drives serial ports through a replaceable factory and reports failures as
 * status texts. OpenComPort fills a shared handle, SetComRTS and SetComDTR switch lines through
 * setLine, and CloseComPort ends the port for all holders of the handle. Failures reach the user
 * through ShowComError and the sink, which must be set beforehand or the text is dropped.
 */
#include "engine/Serialutl.h"

#include "core/Diversutl.h"

#include <mutex>

namespace {

std::atomic<vyr::ISerialPortFactory *> g_factory{nullptr};
std::mutex g_sinkMutex;
std::function<void(const std::string &)> g_sink;

void showStatus(const std::string &text)
{
    // The sink is copied under the lock and called outside it, so it may itself call
    // SetComStatusSink without deadlock. A replaced sink can therefore still be running for a
    // moment.
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> l(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
}

int setLine(const TComHandle &handle, int line, int on)
{
    if (!handle || !handle->port)
        return -1;
    const int rc = handle->port->SetLine(line, on != 0);
    if (rc == 0)
        return 0;
    // exchange stores the new code and returns the previous one: errors 5, 5, 6 are shown as 5 and
    // 6.
    if (handle->reportedError.exchange(rc) != rc)
        ShowComError(rc);
    return -1;
}

} // namespace

void SetSerialPortFactory(vyr::ISerialPortFactory *factory)
{
    g_factory.store(factory);
}

vyr::ISerialPortFactory &SerialPortFactory()
{
    vyr::ISerialPortFactory *f = g_factory.load();
    return f ? *f : vyr::systemSerialPorts();
}

void SetComStatusSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> l(g_sinkMutex);
    g_sink = std::move(sink);
}

int ShowComError(int code, std::string_view prefix)
{
    std::string text;
    GetSystemErrorText(code, text);
    showStatus(std::string(prefix) + "Erreur " + std::to_string(code) + ", " + text);
    return code;
}

int OpenComPort(int n, TComHandle &handle, bool namePort)
{
    handle.reset();
    const std::string prefix = namePort ? "COM" + std::to_string(n) + ": " : std::string();
    int error = 0, readError = 0;
    std::unique_ptr<vyr::ISerialPort> port = SerialPortFactory().Open(n, error, readError);
    if (!port)
        return ShowComError(error, prefix);
    handle = std::make_shared<TComPort>();
    handle->port = std::move(port);
    handle->number = n;
    // A readError is only reported; it does not change the result, so the call can still return 0.
    if (readError != 0)
        ShowComError(readError, prefix);
    if (error != 0)
        return ShowComError(error, prefix);
    return 0;
}

int CloseComPort(TComHandle &handle)
{
    if (!handle || !handle->port)
        return -1;
    const int rc = handle->port->Close();
    // Dropped even when Close failed, so the caller cannot close twice through this handle. Other
    // holders keep the TComPort object alive.
    handle.reset();
    if (rc != 0) {
        ShowComError(rc);
        return -1;
    }
    return 1;
}

int SetComRTS(const TComHandle &handle, int on)
{
    return setLine(handle, vyr::kLineRts, on);
}

int SetComDTR(const TComHandle &handle, int on)
{
    return setLine(handle, vyr::kLineDtr, on);
}

TComEnumSet *ComPortsEnumBegin(int &errorFlag)
{
    try {
        auto *set = new TComEnumSet;
        for (int n : SerialPortFactory().Present())
            set->names.push_back("COM" + std::to_string(n));
        return set;
    } catch (...) {
        errorFlag = -1;
        return nullptr;
    }
}

int ComPortsEnumNext(TComEnumSet *set, std::string &name, bool restart)
{
    if (!set)
        return -1;
    if (restart)
        set->next = 0;
    if (set->next >= set->names.size())
        return 0;
    // Copies the name before advancing, so the set stays usable until ComPortsEnumEnd frees it.
    name = set->names[set->next++];
    return 1;
}

int ComPortsEnumEnd(TComEnumSet *set)
{
    if (!set)
        return 0;
    delete set;
    return 1;
}
