#include "engine/ConvolutionEngine.h"
