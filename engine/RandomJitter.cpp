#include "engine/RandomJitter.h"

double randomJitter (juce::Random& generator, double x) noexcept
{
    return static_cast<double> (generator.nextInt (10000)) / 10000.0 / 100.0 * x;
}

double randomJitter (double x) noexcept
{
    thread_local juce::Random generator;   // seeded differently per thread by its constructor
    return randomJitter (generator, x);
}
