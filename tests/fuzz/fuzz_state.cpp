// libFuzzer target: see FuzzTargets::restoreState.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzTargets::restoreState (data, size);
}
