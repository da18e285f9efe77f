#include "tools/editorhost/ParameterRecorder.h"

ParameterRecorder::ParameterRecorder (juce::AudioProcessor& processor)
    : parameters (processor.getParameters())
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

ParameterRecorder::~ParameterRecorder()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

std::vector<ParameterRecorder::Event> ParameterRecorder::events() const
{
    const juce::ScopedLock scope (lock);
    return log;
}

std::vector<ParameterRecorder::Event> ParameterRecorder::eventsFor (int parameterIndex) const
{
    std::vector<Event> result;
    const juce::ScopedLock scope (lock);

    for (const auto& event : log)
        if (event.parameterIndex == parameterIndex)
            result.push_back (event);

    return result;
}

int ParameterRecorder::count (int parameterIndex, Kind kind) const
{
    int n = 0;
    const juce::ScopedLock scope (lock);

    for (const auto& event : log)
        n += event.parameterIndex == parameterIndex && event.kind == kind ? 1 : 0;

    return n;
}

void ParameterRecorder::clear()
{
    const juce::ScopedLock scope (lock);
    log.clear();
}

void ParameterRecorder::ignore (int parameterIndex)
{
    const juce::ScopedLock scope (lock);
    ignored.addIfNotAlreadyThere (parameterIndex);
}

void ParameterRecorder::parameterValueChanged (int parameterIndex, float newValue)
{
    add (Kind::value, parameterIndex, newValue);
}

void ParameterRecorder::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    const auto* parameter = parameters[parameterIndex];
    add (gestureIsStarting ? Kind::gestureBegin : Kind::gestureEnd, parameterIndex,
         parameter != nullptr ? parameter->getValue() : 0.0f);
}

void ParameterRecorder::add (Kind kind, int parameterIndex, float value)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const juce::ScopedLock scope (lock);

    if (! ignored.contains (parameterIndex))
        log.push_back ({ kind, parameterIndex, value, now });
}
