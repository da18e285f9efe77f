// libFuzzer target: see FuzzTargets::parseParameterText.
#include "fuzz/FuzzTargets.h"

// Passes the bytes on unchanged; a broken rule aborts inside the target.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return FuzzTargets::parseParameterText (data, size);
}
