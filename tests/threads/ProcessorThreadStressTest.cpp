// The processor under the threads a host and the editor bring: an audio
// thread runs 32-sample blocks while other threads write parameters, raise
// requests, save and restore state, load IR files of the user's own, and the
// message thread drives the editor (clicks, slider moves, refresh ticks).
//
// In every build it checks that the blocks stay finite and that requests
// raised from other threads are served while audio runs (in real time, as a
// device plays: the change worker prepares each change). Its main use is the
// ThreadSanitizer build (-DCABSIM_SANITIZE=thread), where any data race
// among these threads is reported and fails the run. CABSIM_STRESS_SECONDS
// sets how long it runs (3 s by default).

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PluginEditor.h"
#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "support/StdoutCapture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using namespace ParameterTable;

    double stressSeconds()
    {
        if (auto* text = std::getenv ("CABSIM_STRESS_SECONDS"))
            if (const auto seconds = std::atof (text); seconds > 0.0)
                return seconds;

        return 3.0;
    }

    /** A value a host or the editor could write: mostly on/off flags and
        small positions, sometimes a balance or the row's default. */
    float randomValue (std::mt19937& random, int index)
    {
        switch (random() % 4)
        {
            case 0:  return (float) (random() % 2);
            case 1:  return (float) (random() % 8);
            case 2:  return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
            default: return rows[(size_t) index].defaultValue;
        }
    }

    size_t countOf (const std::string& text, const std::string& line)
    {
        size_t n = 0;

        for (auto at = text.find (line); at != std::string::npos; at = text.find (line, at + 1))
            ++n;

        return n;
    }

    struct Counters
    {
        std::atomic<bool> stop { false };
        std::atomic<long> blocks { 0 };
        std::atomic<long> nonFiniteBlocks { 0 };
        std::atomic<long> parameterWrites { 0 };
        std::atomic<long> requestsTaken { 0 };
        std::atomic<long> restores { 0 };
    };
}

TEST (ProcessorThreads, AudioHostStateAndEditorThreadsTogether)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 32;

    Speaker_QuillamoreCabsAudioProcessor processor;   // the shipped library beside the executable
    TestSupport::StdoutCapture log;                     // written by the audio thread only, read after the join

    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // A few states to restore, saved from different choices.
    std::vector<juce::MemoryBlock> states;
    {
        std::mt19937 random (7);

        for (int i = 0; i < 4; ++i)
        {
            for (int index = 0; index < numParameters; ++index)
                processor.setParameter (index, randomValue (random, index));

            states.emplace_back();
            processor.getStateInformation (states.back());
        }
    }

    Counters counters;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::minstd_rand random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        while (! counters.stop.load())
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, noise (random));

            processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                    {
                        counters.nonFiniteBlocks++;
                        channel = 2;
                        break;
                    }

            counters.blocks++;
        }
    });

    // A host automating parameters (the requests included: a host may write
    // any parameter).
    std::thread host ([&]
    {
        std::mt19937 random (2);

        while (! counters.stop.load())
        {
            const auto index = (int) (random() % numParameters);

            if (random() % 2 == 0)
                processor.setParameter (index, randomValue (random, index));
            else
            {
                // The index-based host path, as the editor writes.
                JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
                processor.setParameterNotifyingHost (index, randomValue (random, index));
                JUCE_END_IGNORE_WARNINGS_GCC_LIKE
            }

            counters.parameterWrites++;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Choices followed by their requests, as the editor raises them.
    std::thread requests ([&]
    {
        std::mt19937 random (3);

        while (! counters.stop.load())
        {
            const int mic = 1 + (int) (random() % 2);
            const int request = mic == 1 ? mic1_load_new_IR : mic2_load_new_IR;

            if (processor.getParameter (request) == 0.0f)
                counters.requestsTaken++;

            const auto choice = firstChoiceIndex (mic) + (int) (random() % numChoices);
            processor.setParameter (choice, randomValue (random, choice));
            processor.setParameter (request, 1.0f);

            if (random() % 4 == 0)
                processor.setParameter (create_new_IRsum, 1.0f);

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // A host saving and restoring sessions.
    std::thread state ([&]
    {
        std::mt19937 random (4);

        while (! counters.stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            const auto& restored = states[random() % states.size()];
            processor.setStateInformation (restored.getData(), (int) restored.getSize());
            counters.restores++;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The user loading IR files of their own, now and then one that cannot
    // be used, while the loader's thread reads and prepares them and the
    // audio thread takes them.
    const auto library = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                             .getChildFile ("IRs_QuillamoreCabs");
    const juce::File ownFiles[] { library.getChildFile ("44100/013a-MD421-V30-4x12.wav"),
                                  library.getChildFile ("96000/001a-SM57-V30-4x12.wav"),
                                  library.getChildFile ("no such file.wav") };

    std::thread files ([&]
    {
        std::mt19937 random (6);

        while (! counters.stop.load())
        {
            const int mic = 1 + (int) (random() % 2);
            const auto& file = ownFiles[random() % 3];

            if (random() % 3 == 0)
                processor.loadMicIRFileNow (mic, file);
            else
                processor.loadMicIRFile (mic, file);

            if (random() % 4 == 0)
                processor.setParameter (usesIRFileIndex (mic), (float) (random() % 2));

            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // The message thread: the editor, its refresh ticks, clicks and slider
    // moves, opened and closed again now and then.
    {
        std::mt19937 random (5);
        const auto end = Clock::now() + std::chrono::duration<double> (stressSeconds());
        int rounds = 0;

        while (Clock::now() < end)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

            if (editor == nullptr || editor->getNumChildComponents() == 0)
            {
                ADD_FAILURE() << "no editor";
                break;
            }

            for (int step = 0; step < 200 && Clock::now() < end; ++step)
            {
                auto* child = editor->getChildComponent ((int) (random() % (unsigned) editor->getNumChildComponents()));

                if (auto* button = dynamic_cast<juce::Button*> (child))
                    button->triggerClick();
                else if (auto* slider = dynamic_cast<juce::Slider*> (child))
                    slider->setValue (std::uniform_real_distribution<double> (slider->getMinimum(), slider->getMaximum()) (random),
                                      juce::sendNotificationSync);

                dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor&> (*editor).timerCallback();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            }

            ++rounds;
        }

        EXPECT_GT (rounds, 0);
    }

    counters.stop = true;

    for (auto* thread : { &audio, &host, &requests, &state, &files })
        thread->join();

    const auto text = log.text();
    const auto rebuilds = countOf (text, "new IRsum was created");

    std::printf ("stress: %ld blocks, %ld parameter writes, %ld load requests taken, %ld restores, %zu IR sums built\n",
                 counters.blocks.load(), counters.parameterWrites.load(), counters.requestsTaken.load(),
                 counters.restores.load(), rebuilds);

    EXPECT_EQ (counters.nonFiniteBlocks.load(), 0);
    EXPECT_GT (counters.blocks.load(), 100);
    EXPECT_GT (counters.requestsTaken.load(), 0) << "no load request was served while the other threads ran";
    EXPECT_GT (rebuilds, 0u);
}
