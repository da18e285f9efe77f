#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What a host sees of parameter changes: every gesture begin and end and every value change of the
// hosted instance's parameters, with the time it arrived. Callbacks may come from any thread (the
// editor's edits on the message thread, output parameters from the audio thread), so the log is
// guarded. Changes the host makes itself are recorded too.
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind { gestureBegin, gestureEnd, value };

    struct Event
    {
        Kind kind;
        int parameterIndex;
        float value;         // the normalised value (for gestures: the value when the gesture changed)
        double timeMs;       // juce::Time::getMillisecondCounterHiRes()
    };

    explicit ParameterRecorder (juce::AudioProcessor& processor);
    ~ParameterRecorder() override;

    std::vector<Event> events() const;
    std::vector<Event> eventsFor (int parameterIndex) const;
    int count (int parameterIndex, Kind kind) const;
    void clear();

    // Parameters whose changes are not kept (a meter published as a parameter floods the log).
    void ignore (int parameterIndex);

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void add (Kind kind, int parameterIndex, float value);

    juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::CriticalSection lock;
    std::vector<Event> log;
    juce::Array<int> ignored;
};
