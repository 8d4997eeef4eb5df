/*
 * Tries ever weaker ways to get the calling thread scheduled ahead of others and stops at the
 * first that succeeds. The helpers return just success or failure; RequestRealTimeScheduling turns
 * that into kind and value. The broker step can block on D-Bus, and it may lower RLIMIT_RTTIME for
 * the whole process, which stays lowered even when the broker then refuses.
 */
#include "platform/RealTime.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <type_traits>
#include <sys/syscall.h>
#include <unistd.h>

namespace vyr {

// Normal leaves the switch for the final return, so a result nobody filled in reads "normal".
std::string SchedulingResult::Text() const
{
    switch (kind) {
    case SchedulingClass::Fifo:
        return "SCHED_FIFO " + std::to_string(value);
    case SchedulingClass::RealtimeKit:
        return "rtkit " + std::to_string(value);
    case SchedulingClass::Nice:
        return "nice " + std::to_string(value);
    case SchedulingClass::Normal:
        break;
    }
    return "normal";
}

namespace {

bool trySchedFifo(int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    // pthread functions return the error number itself, so 0 alone means granted.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

// The few libdbus calls the broker needs, looked up at run time so the
// program does not depend on the library.
struct DBusApi {
    void *lib = nullptr;
    // Mirrors libdbus's DBusError, which the library fills in through a pointer, so the order and
    // types of the fields must stay.
    struct Error {
        const char *name, *message;
        unsigned d1 : 1, d2 : 1, d3 : 1, d4 : 1, d5 : 1;
        void *padding1;
    };
    void (*error_init)(Error *) = nullptr;
    void (*error_free)(Error *) = nullptr;
    void *(*bus_get_private)(int, Error *) = nullptr;
    void (*connection_close)(void *) = nullptr;
    void (*connection_unref)(void *) = nullptr;
    void *(*message_new_method_call)(const char *, const char *, const char *, const char *) = nullptr;
    int (*message_append_args)(void *, int, ...) = nullptr;
    void (*message_unref)(void *) = nullptr;
    void *(*send_with_reply_and_block)(void *, void *, int, Error *) = nullptr;

    bool load()
    {
        lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        // Takes each pointer by reference, so the cast gets its type from the field; the chain
        // below stops at the first name not found.
        auto sym = [this](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        return sym(error_init, "dbus_error_init") && sym(error_free, "dbus_error_free") &&
               sym(bus_get_private, "dbus_bus_get_private") &&
               sym(connection_close, "dbus_connection_close") &&
               sym(connection_unref, "dbus_connection_unref") &&
               sym(message_new_method_call, "dbus_message_new_method_call") &&
               sym(message_append_args, "dbus_message_append_args") &&
               sym(message_unref, "dbus_message_unref") &&
               sym(send_with_reply_and_block, "dbus_connection_send_with_reply_and_block");
    }
    ~DBusApi()
    {
        if (lib)
            dlclose(lib);
    }
};

// RealtimeKit refuses threads without an RLIMIT_RTTIME; it also caps the
// priority it grants.
bool tryRealtimeKit(int priority)
{
    if (access("/run/dbus/system_bus_socket", F_OK) != 0 && access("/var/run/dbus/system_bus_socket", F_OK) != 0)
        return false;
    // Its destructor unloads the library on each return, so the connection has to be released
    // before that.
    DBusApi api;
    if (!api.load())
        return false;
    rlimit rt{};
    // Only ever lowered: unlimited or 1000000 becomes 200000 (0.2 s), while a hard limit already
    // at 200000 or less is left as it is.
    if (getrlimit(RLIMIT_RTTIME, &rt) == 0 && (rt.rlim_max == RLIM_INFINITY || rt.rlim_max > 200000)) {
        rt.rlim_cur = rt.rlim_max = 200000; // [us] of CPU without blocking before the kernel steps in
        setrlimit(RLIMIT_RTTIME, &rt);
    }
    constexpr int kDBusBusSystem = 1;
    constexpr int kTypeUInt64 = 't', kTypeUInt32 = 'u', kTypeInvalid = 0;
    DBusApi::Error err{};
    api.error_init(&err);
    void *conn = api.bus_get_private(kDBusBusSystem, &err);
    if (!conn) {
        api.error_free(&err);
        return false;
    }
    bool ok = false;
    void *msg = api.message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                            "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
    if (msg) {
        // The kernel's thread id, which the broker works with, not the pthread_t.
        std::uint64_t tid = static_cast<std::uint64_t>(syscall(SYS_gettid));
        std::uint32_t prio = static_cast<std::uint32_t>(priority);
        // Values go in by address after their type code, and kTypeInvalid ends the list.
        if (api.message_append_args(msg, kTypeUInt64, &tid, kTypeUInt32, &prio, kTypeInvalid)) {
            // Waits at most 500 ms. libdbus turns an error reply into null with err filled in, so
            // a reply at hand means granted.
            void *reply = api.send_with_reply_and_block(conn, msg, 500, &err);
            if (reply) {
                ok = true;
                api.message_unref(reply);
            } else {
                api.error_free(&err);
            }
        }
        api.message_unref(msg);
    }
    // A private connection must be closed before its last reference is dropped.
    api.connection_close(conn);
    api.connection_unref(conn);
    return ok;
}

} // namespace

SchedulingResult RequestRealTimeScheduling(int fifoPriority)
{
    fifoPriority = std::clamp(fifoPriority, 1, 99);
    SchedulingResult r;
    if (trySchedFifo(fifoPriority)) {
        r.kind = SchedulingClass::Fifo;
        r.value = fifoPriority;
        return r;
    }
    if (tryRealtimeKit(fifoPriority)) {
        r.kind = SchedulingClass::RealtimeKit;
        r.value = fifoPriority;
        return r;
    }
    // A raised nice value for this thread alone; the lowest one allowed.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // From -10 upwards: where the system allows nothing below -5, the first five tries fail and -5
    // is kept.
    for (int nice = -10; nice < 0; ++nice)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
            r.kind = SchedulingClass::Nice;
            r.value = nice;
            return r;
        }
    // Nothing was granted: kind is still Normal and value 0.
    return r;
}

} // namespace vyr
