// libFuzzer target: see FuzzTargets::loadPresetFile.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzTargets::loadPresetFile (data, size);
}
