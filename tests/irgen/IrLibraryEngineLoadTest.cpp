// Every generated file loads through the engine's own loader: a real IR with
// its absolute sum normalised to 1, never the silent placeholder.

#include <gtest/gtest.h>

#include "engine/ConvolutionEngine.h"
#include "IrCatalogue.h"

TEST (IrLibraryFiles, EveryFileLoadsThroughTheEngine)
{
    ConvolutionEngine engine;
    const auto library = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory().getChildFile ("IRs_QuillamoreCabs");

    for (int rate : irgen::libraryRates())
        for (const auto& entry : irgen::allEntries())
        {
            const auto path = library.getChildFile (juce::String (rate)).getChildFile (entry.fileName());
            SCOPED_TRACE (path.getFullPathName().toStdString());
            const auto ir = engine.loadIRFile (path.getFullPathName());

            ASSERT_EQ (ir.getNumChannels(), 1);
            ASSERT_GT (ir.getNumSamples(), 2);
            EXPECT_EQ (ir.getNumSamples(), (int) std::lround (0.16 * rate));

            float absSum = 0;

            for (int i = 0; i < ir.getNumSamples(); ++i)
                absSum += std::abs (ir.getSample (0, i));

            EXPECT_NEAR (absSum, 1.0f, 1.0e-4f);
        }
}
