#pragma once

#include <cstddef>
#include <vector>

/** The fuzz corpora kept in fuzz/corpus/, built into the test executable. */
namespace FuzzCorpora
{
    struct Input
    {
        const char* name;
        const unsigned char* data;
        std::size_t size;
    };

    extern const std::vector<Input> stateInputs;    // fuzz/corpus/state
    extern const std::vector<Input> irFileInputs;   // fuzz/corpus/ir
}
