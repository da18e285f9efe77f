#pragma once

#include <juce_core/juce_core.h>

// A random fraction of x percent: a value in [0, x/100) in steps of x/10^6, from a uniform draw of
// 0..9999. juce::Random::getSystemRandom() is shared and not thread-safe, so every thread that draws
// gets a generator of its own.
double randomJitter (double x) noexcept;

// The same with a given generator, for reproducible sequences and for the audio thread: an object that
// draws there owns its generator, so the audio thread never sets up thread-local storage.
double randomJitter (juce::Random& generator, double x) noexcept;
