// A fixed-size single-producer single-consumer ring of trivially copyable
// values: the hand-over from the audio callback (producer, never blocks,
// never allocates) to one reader thread. Memory is allocated at creation.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <vector>

template <typename T> class TSpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // capacity: the most values held at once (rounded up to a power of two).
    explicit TSpscRing(size_t capacity)
    {
        size_t n = 2;
        while (n < capacity + 1)
            n *= 2;
        cells.resize(n);
        mask = n - 1;
    }
    TSpscRing(const TSpscRing &) = delete;
    TSpscRing &operator=(const TSpscRing &) = delete;

    size_t Capacity() const { return mask; }

    // Producer thread. Returns false (and drops v) when the ring is full.
    bool Push(const T &v)
    {
        const size_t w = writePos.load(std::memory_order_relaxed);
        const size_t next = (w + 1) & mask;
        if (next == readPos.load(std::memory_order_acquire))
            return false;
        cells[w] = v;
        writePos.store(next, std::memory_order_release);
        return true;
    }

    // Consumer thread. Copies up to max values into out; returns the count.
    size_t Pop(T *out, size_t max)
    {
        size_t r = readPos.load(std::memory_order_relaxed);
        const size_t w = writePos.load(std::memory_order_acquire);
        size_t n = 0;
        while (r != w && n < max) {
            out[n++] = cells[r];
            r = (r + 1) & mask;
        }
        readPos.store(r, std::memory_order_release);
        return n;
    }

    // Consumer thread: forgets everything that is queued.
    void Clear() { readPos.store(writePos.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<T> cells;
    size_t mask = 0;
    alignas(64) std::atomic<size_t> writePos{0};
    alignas(64) std::atomic<size_t> readPos{0};
};
