/*
 * Carries log entries from threads that must not wait to std::cout. write copies an entry into a
 * fixed ring of slots without taking the reader lock, and counts it as dropped when the ring is
 * full. Readers (flush, redirect and the thread that polls every few milliseconds) take turns
 * under that lock and print entries in the order in which writers claimed their positions. They
 * all share one queue, so an entry waits in its slot until the next drain, whoever starts it.
 */
#include "engine/DiagnosticLog.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iostream>
#include <mutex>

namespace DiagnosticLog
{
    namespace
    {
        /** A bounded queue for many writers and one reader at a time: each
            slot carries a sequence number that says whether it is free for
            the writer of position p (p) or holds that writer's entry (p + 1). */
        class Queue
        {
        public:
            static constexpr size_t numSlots = 256;   // a power of two

            Queue()
            {
                for (size_t i = 0; i < numSlots; ++i)
                    slots[i].sequence.store (i, std::memory_order_relaxed);
            }

            // Claims a position, copies the text, then publishes it. Position 256 maps to slot 0
            // again and finds it free only once drainTo has read position 0 and stored 0 + 256
            // there.
            bool push (const Entry& entry) noexcept
            {
                auto position = writePosition.load (std::memory_order_relaxed);

                for (;;)
                {
                    auto& slot = slots[position & (numSlots - 1)];
                    const auto sequence = slot.sequence.load (std::memory_order_acquire);
                    // Zero means free for this position. Negative means last lap's entry is still
                    // there: position 256 meeting sequence 1 gives -255. Positive means another
                    // writer has taken this position, so ours is out of date.
                    const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

                    if (difference == 0)
                    {
                        // On failure the exchange loads the current value into position, so the
                        // loop retries with it. Relaxed order is enough because the slot's
                        // sequence orders the text.
                        if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                        {
                            slot.length = entry.size();
                            std::memcpy (slot.text, entry.data(), entry.size());
                            // Release makes length and text visible to the reader that sees this
                            // number; storing it earlier could let a half-copied entry be printed.
                            slot.sequence.store (position + 1, std::memory_order_release);
                            return true;
                        }
                    }
                    else if (difference < 0)
                    {
                        return false;   // full
                    }
                    else
                    {
                        position = writePosition.load (std::memory_order_relaxed);
                    }
                }
            }

            /** Writes out every complete entry; the caller holds the reader lock. */
            void drainTo (std::ostream& out)
            {
                for (;;)
                {
                    auto& slot = slots[readPosition & (numSlots - 1)];

                    // A slot that is claimed but not yet published also stops the drain, even if
                    // later slots are complete, which keeps the order.
                    if (slot.sequence.load (std::memory_order_acquire) != readPosition + 1)
                        return;

                    out.write (slot.text, (std::streamsize) slot.length);
                    out.flush();
                    // Frees the slot for the writer one lap ahead, so it must come after the text
                    // has been written out.
                    slot.sequence.store (readPosition + numSlots, std::memory_order_release);
                    ++readPosition;
                }
            }

            std::mutex readerLock;   // readers only; writers never take it
            std::atomic<std::uint64_t> dropped { 0 };

        private:
            struct Slot
            {
                std::atomic<size_t> sequence { 0 };
                size_t length = 0;
                char text[Entry::capacity];
            };

            std::array<Slot, numSlots> slots;
            alignas (64) std::atomic<size_t> writePosition { 0 };
            // Not atomic: guarded by readerLock.
            alignas (64) size_t readPosition = 0;
        };

        Queue& queue()
        {
            static Queue q;
            return q;
        }
    }

    //==============================================================================
    void Entry::append (const char* data, size_t n) noexcept
    {
        // Text beyond the capacity is cut off; length never exceeds capacity, so the subtraction
        // cannot wrap.
        n = std::min (n, capacity - length);
        std::memcpy (text + length, data, n);
        length += n;
    }

    Entry& Entry::operator<< (const char* s) noexcept
    {
        append (s, std::strlen (s));
        return *this;
    }

    Entry& Entry::operator<< (const juce::String& s) noexcept
    {
        // The framework keeps its strings as UTF-8: no conversion, no allocation.
        const auto* utf8 = s.toRawUTF8();
        append (utf8, std::strlen (utf8));
        return *this;
    }

    Entry& Entry::operator<< (int value) noexcept
    {
        char digits[16];
        const auto result = std::to_chars (digits, digits + sizeof (digits), value);
        append (digits, (size_t) (result.ptr - digits));
        return *this;
    }

    Entry& Entry::operator<< (double value) noexcept
    {
        // What a stream writes by default: six significant digits, no
        // trailing zeros, whatever the process's locale.
        char digits[32];
        // For example, 44100.0 gives "44100" and 0.1234567 gives "0.123457".
        const auto result = std::to_chars (digits, digits + sizeof (digits), value, std::chars_format::general, 6);
        append (digits, (size_t) (result.ptr - digits));
        return *this;
    }

    //==============================================================================
    void write (const Entry& entry) noexcept
    {
        if (! queue().push (entry))
            queue().dropped.fetch_add (1, std::memory_order_relaxed);
    }

    void flush()
    {
        auto& q = queue();
        const std::lock_guard<std::mutex> lock (q.readerLock);
        q.drainTo (std::cout);
    }

    std::streambuf* redirect (std::streambuf* buffer)
    {
        auto& q = queue();
        const std::lock_guard<std::mutex> lock (q.readerLock);
        // Entries already queued go to the old buffer before the swap; the old buffer is returned
        // so that the caller can put it back.
        q.drainTo (std::cout);
        return std::cout.rdbuf (buffer);
    }

    std::uint64_t numDropped() noexcept
    {
        return queue().dropped.load (std::memory_order_relaxed);
    }

    int queueCapacity() noexcept
    {
        return (int) Queue::numSlots;
    }

    //==============================================================================
    /** Drains the queue every few milliseconds: polling, so that a writer
        never has to wake anyone (which would take a lock). */
    class Writer::Thread final : private juce::Thread
    {
    public:
        Thread() : juce::Thread ("diagnostic log") { startThread(); }

        ~Thread() override
        {
            // -1 waits without a time limit; the flush after it prints what was queued since the
            // thread's last pass.
            stopThread (-1);
            flush();
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                flush();
                wait (5);
            }
        }
    };

    Writer::Writer() = default;
    Writer::~Writer() = default;
}
