// Stand-in for the transform's release functions while its own sources are
// not yet in this branch; tests/irlibrary/CMakeLists.txt adds it only then.

#include "engine/RealFft.h"

#include <cstdlib>

namespace RealFft
{
    void destroySetup (RealFftSetup*) noexcept {}
    void freeAligned (float* array) noexcept { std::free (array); }
}
