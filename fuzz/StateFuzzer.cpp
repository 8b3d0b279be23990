// libFuzzer target: any bytes into setStateInformation.
//
// Besides "no crash, no sanitizer report", each input checks that saving is
// stable (FuzzChecks::StateRoundTrip).

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

namespace
{
    struct Harness
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        FuzzChecks::StateRoundTrip roundTrip;
    };

    Harness& getHarness()
    {
        static auto* harness = new Harness();   // lives for the whole run
        return *harness;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = getHarness().roundTrip.check (data, size);

    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
