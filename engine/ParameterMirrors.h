#pragma once

#include "engine/Constants.h"

#include <array>
#include <atomic>

// One atomic float per parameter: the last value routed into the engine. The signal chain and the
// value-text functions read these from any thread; only parameter routing writes them.
class ParameterMirrors
{
public:
    ParameterMirrors() noexcept
    {
        for (auto& m : values)
            m.store (0.0f);

        set (ParamIndex::ratioFeel, 1.0f);
        set (ParamIndex::scHpfFeel, 1.0f);
        set (ParamIndex::threshold, -10.0f);
        set (ParamIndex::ratio, 2.0f);
        set (ParamIndex::attack, 7.0f);
        set (ParamIndex::release, 13.0f);
        set (ParamIndex::link, 100.0f);
        set (ParamIndex::linkStep, 1.0f);
        set (ParamIndex::limiterMode, 1.0f);
        set (ParamIndex::limiterThreshold, -1.0f);
        set (ParamIndex::limiterRelease, 4.0f);
        set (ParamIndex::hiss, 1.0f);
        set (ParamIndex::releaseAttackStep, 1.0f);
    }

    float get (ParamIndex index) const noexcept           { return at (index).load(); }
    void set (ParamIndex index, float value) noexcept     { at (index).exchange (value); }
    std::atomic<float>& at (ParamIndex index) noexcept    { return values[static_cast<size_t> (index)]; }
    const std::atomic<float>& at (ParamIndex index) const noexcept { return values[static_cast<size_t> (index)]; }

private:
    std::array<std::atomic<float>, numParameterSlots> values;
};
