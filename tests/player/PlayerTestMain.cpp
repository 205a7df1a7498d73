// The player tests' own main: the same run as gtest_main's, then the end
// the program itself takes (audio/unProcessExit.h). Every test here opens
// the sound output, and the sound server keeps sending events while other
// test programs play on it.
#include "audio/unProcessExit.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    ExitWithoutLibraryTeardown(RUN_ALL_TESTS());
}
