// libFuzzer target: any bytes as an IR file, loaded the way the engine loads
// one (IRFileLoader::loadIRFile on a file that holds the bytes).
//
// Besides "no crash, no sanitizer report", each loaded IR must keep the
// loader's promises (FuzzChecks::checkLoadedIR). The loader writes a line to
// standard output for each file it cannot load: run with -close_fd_mask=1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

namespace
{
    FuzzChecks::ScratchFile& getScratch()
    {
        static FuzzChecks::ScratchFile scratch ("cabsim-ir-fuzz", "input.wav");
        return scratch;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = FuzzChecks::checkIRFile (getScratch().file, data, size);

    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "IR file fuzzer: %s\n", problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
