#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <streambuf>

/** The diagnostic log on standard output, safe to write from the audio thread.

    Each entry (what one `std::cout << ... << std::endl` used to write) is
    composed on the writer's stack and handed to a bounded lock-free queue;
    a thread of its own writes the entries to std::cout in the order they
    were queued, each followed by a flush. So a slow reader of standard output
    (a pipe nobody reads, a stopped terminal) never holds up the thread that
    logs. Queuing takes no lock and never allocates; when the queue is full
    the entry is dropped and counted, never waited for.

    The writer thread runs while a Writer exists (each processor holds one);
    entries queued while none does are written by the next flush or the next
    writer. Numbers are written in the stream's default forms: whole numbers
    in decimal, doubles with six significant digits ("44100", "-0.5").
*/
namespace DiagnosticLog
{
    /** One entry, composed without allocating. Text beyond its capacity is cut. */
    class Entry
    {
    public:
        static constexpr size_t capacity = 1000;

        Entry& operator<< (const char* text) noexcept;
        Entry& operator<< (const juce::String& text) noexcept;
        Entry& operator<< (int value) noexcept;
        Entry& operator<< (double value) noexcept;

        const char* data() const noexcept { return text; }
        size_t size() const noexcept { return length; }

    private:
        void append (const char* data, size_t n) noexcept;

        char text[capacity];
        size_t length = 0;
    };

    /** Queues the entry. Any thread: lock-free, no allocation; dropped (and
        counted) when the queue is full. */
    void write (const Entry& entry) noexcept;

    /** Writes every entry queued so far, now, on the calling thread (not the
        audio thread): for a caller that reads the log or is about to end. */
    void flush();

    /** Writes every entry queued so far to the stream it was meant for, then
        gives std::cout the buffer and returns the one it had. Every entry
        queued afterwards goes to the new buffer. */
    std::streambuf* redirect (std::streambuf* buffer);

    /** How many entries were dropped because the queue was full. */
    std::uint64_t numDropped() noexcept;

    /** How many entries the queue holds at most. */
    int queueCapacity() noexcept;

    /** While at least one exists, a thread writes the queued entries out. */
    class Writer
    {
    public:
        Writer();
        ~Writer();

    private:
        class Thread;
        juce::SharedResourcePointer<Thread> thread;
    };
}
