// Stand-in for the engine's construction while its own sources are not yet in
// this branch; tests/irlibrary/CMakeLists.txt adds it only then.

#include "engine/ConvolutionEngine.h"

ConvolutionEngine::ConvolutionEngine() = default;
ConvolutionEngine::~ConvolutionEngine() = default;
