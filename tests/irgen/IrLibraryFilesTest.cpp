#include <gtest/gtest.h>
TEST (IrLibraryFiles, Placeholder) {}
