/*
 * Builds one JUCE buffer, proving the library links and runs.
 */
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
// Channels come first, then samples: 2 by 8.
TEST (Smoke, Buffer) { juce::AudioBuffer<float> b (2, 8); EXPECT_EQ (b.getNumChannels(), 2); }
