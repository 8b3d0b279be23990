// A host that makes and frees the plug-in on a thread of its own, as an LV2
// host does, while the framework's message thread runs. The processor owns
// an object whose timer fires on the message thread (the host notifier), so
// a free from the host thread must wait until the message thread is between
// callbacks; otherwise the timer can run inside an object being freed (a use after free that AddressSanitizer reported in the
// plug-in host tests).

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessor.h"
#include "support/StdoutCapture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

TEST (ProcessorThreads, AFreeFromAHostThreadWaitsUntilTheMessageThreadIsBetweenCallbacks)
{
    using namespace std::chrono_literals;
    TestSupport::StdoutCapture quiet;   // each instance logs its start

    auto processor = std::make_unique<Speaker_QuillamoreCabsAudioProcessor>();
    std::atomic<bool> inCallback { false }, freed { false }, freedDuringCallback { true };

    // The message thread is busy in one callback, as it is when a timer of
    // the processor's fires, while the host thread frees the processor.
    juce::MessageManager::callAsync ([&]
    {
        inCallback = true;
        std::this_thread::sleep_for (300ms);
        freedDuringCallback = freed.load();
    });

    std::thread host ([&]
    {
        while (! inCallback)
            std::this_thread::sleep_for (1ms);

        processor.reset();
        freed = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + 30s;

    while (! freed && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    host.join();
    EXPECT_FALSE (freedDuringCallback.load());

    // Instances made and freed on a host thread in a row, their timers due
    // at all times in between, while the message thread dispatches.
    std::atomic<int> made { 0 };
    std::thread host2 ([&]
    {
        for (int i = 0; i < 12; ++i)
        {
            auto instance = std::make_unique<Speaker_QuillamoreCabsAudioProcessor>();
            std::this_thread::sleep_for (std::chrono::milliseconds (5 + (i * 37) % 140));
            instance.reset();
            ++made;
        }
    });

    while (made < 12 && std::chrono::steady_clock::now() < deadline + 30s)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    host2.join();
    EXPECT_EQ (made.load(), 12);
}
