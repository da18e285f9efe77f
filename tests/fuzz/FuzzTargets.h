#pragma once

// Entry points shared by the libFuzzer targets and by the replay of kept regression inputs.

#include <cstddef>
#include <cstdint>

namespace FuzzTargets
{
    // Prepares the process (a fresh HOME, the framework) once; safe to call repeatedly.
    void initialise();

    // For a replay that ends: releases the shared processor and shuts the framework down.
    void shutdown();

    // Restores a host state block of arbitrary bytes into a processor and checks that every
    // parameter stays finite and inside its range, and that the state saves again; a state the
    // processor takes is then opened in the editor, which must open valid (support/EditorValidity.h).
    int restoreState (const std::uint8_t* data, std::size_t size);

    // Text typed into every parameter's text field: the resulting value is finite and in range.
    int parseParameterText (const std::uint8_t* data, std::size_t size);

    // Arbitrary bytes as the Default preset file at start-up and as a preset loaded later.
    int loadPresetFile (const std::uint8_t* data, std::size_t size);
}

// The entry point libFuzzer calls; each target defines it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
