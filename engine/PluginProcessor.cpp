#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/HostState.h"
#include "engine/NumberText.h"
#include "engine/ParameterTexts.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPatching.h"

// The order matters: the side chain is input bus 1, and isBusesLayoutSupported fetches it by that
// number.
juce::AudioProcessor::BusesProperties PluginProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("sidechain", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (makeBuses()),
      presetFolder (PresetLibrary::getPresetFolder()),
      parameterTree (*this, &undoManager, juce::Identifier (stateType), createParameterLayout())
{
    // This runs after the parameter tree is built, so createParameterLayout cannot rely on it and
    // sets wrapperTypeName itself.
    refreshHostInfo();

    const int mainChannels = getMainBusNumInputChannels();
    subProcessor1.channelCount = mainChannels;
    subProcessor2.channelCount = mainChannels;

    // Stage 2 is keyed alike: stage 1 keeps its detector levels for it. Stage 2 takes stage 1's output
    // straight after it, so stage 1 runs stage 2's equaliser in its own pass.
    subProcessor1.core.keepsEnvelopes = true;
    subProcessor1.stageAfter = &subProcessor2;
    // A starting rate, since the host has not prepared the processor at this point.
    meters.resetMeterSmoothers (44100.0);

    // The ids were collected while createParameterLayout ran in the initialiser list, so the list
    // is complete here.
    for (const auto& id : parameterIds)
        parameterTree.addParameterListener (id, this);

    // The listeners are in place before the preset loads, so the value changes it makes are
    // reported to this object.
    loadStartupPreset();

    // The interval is in milliseconds, so this timer fires about twice a second.
    startTimer (ProcessorTimers::meterTap, 500);
    setProcessingPrecision (doublePrecision);
}

PluginProcessor::~PluginProcessor()
{
    // Stop the timers before any member they use is gone.
    for (int id : { ProcessorTimers::modificationMark, ProcessorTimers::meterTap,
                    ProcessorTimers::levelMeters, ProcessorTimers::gainReduction })
        stopTimer (id);

    // Walks the same id list that registered the listener. The list must therefore not lose
    // entries during the processor's life, or a registration would be left behind.
    for (const auto& id : parameterIds)
        parameterTree.removeParameterListener (id, this);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    using namespace ParameterTexts;
    namespace ID = ParameterIDs;

    // Runs inside the constructor's initialiser list, before the constructor body. The members
    // used here, namely parameterIds, mirrors and wrapperTypeName, must be declared ahead of
    // parameterTree in the class, or they would be used before they are constructed.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto text = [] (juce::String (*rule) (float)) -> ValueToText
    {
        // The int is the maximum text length JUCE passes along; it is ignored, so the rules give
        // their full text whatever the limit.
        return [rule] (float v, int) { return rule (v); };
    };

    // Text-to-value functions fall back to the parameter's last value for unparsable numbers.
    const auto parse = [this] (float (*rule) (const juce::String&, float), ParamIndex index) -> TextToValue
    {
        // The mirror is read when text is typed, not when the layout is built, so the fallback is
        // the value in force at that moment.
        return [this, rule, index] (const juce::String& t) { return rule (t, mirrors.get (index)); };
    };

    const auto addSwitch = [&] (const juce::String& id, const char* name, ParamIndex index, float end,
                                juce::String (*rule) (float))
    {
        // Interval 1 makes the range a row of whole positions: an end of 1 gives two, an end of 2
        // gives three. Parsing with switchValue lets the user type the words on and off as well as
        // a number.
        addFloatParameter (layout, id, name, index, 0.0f, end, 1.0f, 1.0f, text (rule), parse (switchValue, index));
    };

    const auto addNumber = [&] (const juce::String& id, const char* name, ParamIndex index,
                                float start, float end, float interval, float skew,
                                juce::String (*rule) (float))
    {
        addFloatParameter (layout, id, name, index, start, end, interval, skew, text (rule), parse (number, index));
    };

    // Read afresh on each call, so the link texts and the parsing follow the step switch without
    // rebuilding the parameter.
    const auto linkStepped = [this] { return mirrors.get (ParamIndex::linkStep) != 0.0f; };

    addSwitch (ID::infoDump, "InfoDump", ParamIndex::infoDump, 1.0f, plain);

    // The bypass is a bool parameter and does not go through addFloatParameter, so its id has to
    // be recorded by hand. Without this line it would get no listener.
    parameterIds.add (ID::bypass);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ID::bypass, 1 },
                                                            juce::translate ("Bypass"),
                                                            mirrors.get (ParamIndex::bypass) != 0.0f));

    addSwitch (ID::phaseFlip, "Phase Flip", ParamIndex::phaseFlip, 1.0f, plain);
    addSwitch (ID::osSwitch, "OS SW", ParamIndex::osSwitch, 1.0f, plain);
    addSwitch (ID::osType, "OS Type", ParamIndex::osType, 1.0f, plain);
    addSwitch (ID::scSwitch, "SC SW", ParamIndex::scSwitch, 1.0f, plain);
    addSwitch (ID::lookAhead, "LookAhead SW", ParamIndex::lookAhead, 1.0f, plain);
    addSwitch (ID::ratioFeel, "RatioFeel", ParamIndex::ratioFeel, 1.0f, plain);
    addSwitch (ID::scHpfFeel, "ScHpfFeel", ParamIndex::scHpfFeel, 1.0f, plain);
    addNumber (ID::overDrive, "OverDrive", ParamIndex::overDrive, 0.0f, 100.0f, 0.01f, 0.6f, percent);
    // The range lies at or below zero, so negatePositive lets a user type 12 for -12 dB.
    addFloatParameter (layout, ID::threshold, "Threshold", ParamIndex::threshold, -50.0f, 0.0f, 0.01f, 1.0f,
                       text (decibel), parse (negatePositive, ParamIndex::threshold));
    addNumber (ID::attack, "Attack", ParamIndex::attack, 1.5f, 135.0f, 0.1f, 0.5f, millis);
    // A skew below 1 gives the low end of the range more of the control's travel. At the halfway
    // point, skew 0.25 gives 0.5 to the power of 4, or 0.0625 of the span: 1.5 + 0.0625 * 2498.5,
    // about 157.7 ms. The attack's skew of 0.5 gives 0.25 of its span there, about 34.9 ms.
    addNumber (ID::release, "Release", ParamIndex::release, 1.5f, 2500.0f, 0.1f, 0.25f, millis);
    // Knee and ratio hold table positions, not decibels or ratios: five positions here and seven
    // for the ratio. The default ratio of 2 is thus the third label, not 2:1 by definition.
    addNumber (ID::knee, "Knee", ParamIndex::knee, 0.0f, 4.0f, 1.0f, 1.0f, kneeText);
    addNumber (ID::ratio, "Ratio", ParamIndex::ratio, 0.0f, 6.0f, 1.0f, 1.0f, ratioText);
    addNumber (ID::dynamics, "Dynamics", ParamIndex::dynamics, 0.0f, 100.0f, 0.1f, 1.0f, percent);
    addNumber (ID::inputTrim, "TX IN", ParamIndex::inputTrim, -9.0f, 9.0f, 0.01f, 1.0f, decibel);
    addNumber (ID::outputTrim, "Out", ParamIndex::outputTrim, -18.0f, 18.0f, 0.01f, 1.0f, decibel);
    addNumber (ID::bias, "Bias", ParamIndex::bias, -18.0f, 18.0f, 0.01f, 1.0f, decibel);
    addNumber (ID::mix, "Mix", ParamIndex::mix, 0.0f, 100.0f, 0.1f, 1.0f, percentDry);
    addNumber (ID::makeup, "Makeup", ParamIndex::makeup, -18.0f, 18.0f, 0.01f, 1.0f, decibel);
    // The value is one of ten table positions, while the user sees and types a frequency; hpfIndex
    // turns the typed frequency into the nearest position.
    addFloatParameter (layout, ID::scHpf, "Sc/HPF", ParamIndex::scHpf, 0.0f, 9.0f, 1.0f, 1.0f,
                       text (hpfText), parse (hpfIndex, ParamIndex::scHpf));
    addNumber (ID::psi, "PSI", ParamIndex::psi, 0.0f, 10.0f, 0.1f, 1.0f, oneDecimal);
    // Written out with its own lambdas because linkText and linkValue take the stepped flag as an
    // extra argument, which the text and parse helpers cannot supply.
    addFloatParameter (layout, ID::link, "link", ParamIndex::link, 0.0f, 100.0f, 1.0f, 1.0f,
                       [linkStepped] (float v, int) { return linkText (v, linkStepped()); },
                       [this, linkStepped] (const juce::String& t)
                       { return linkValue (t, mirrors.get (ParamIndex::link), linkStepped()); });
    addSwitch (ID::linkStep, "link Step SW", ParamIndex::linkStep, 1.0f, plain);
    addSwitch (ID::soul, "Soul", ParamIndex::soul, 1.0f, plain);
    addSwitch (ID::limiterMode, "Lmt ModeSW.", ParamIndex::limiterMode, 2.0f, onOff);
    addFloatParameter (layout, ID::limiterThreshold, "Limiter Threshold", ParamIndex::limiterThreshold,
                       -18.0f, 0.0f, 0.1f, 1.0f, text (oneDecimal), parse (negateMagnitude, ParamIndex::limiterThreshold));
    addNumber (ID::limiterRelease, "Limiter Rls", ParamIndex::limiterRelease, 3.0f, 10.0f, 0.1f, 1.0f, oneDecimal);
    addSwitch (ID::hiss, "Hiss SW", ParamIndex::hiss, 1.0f, onOff);
    addNumber (ID::hammer, "Hammer", ParamIndex::hammer, 0.0f, 2.0f, 1.0f, 1.0f, hammerText);
    addSwitch (ID::releaseAttackStep, "Rl&Atk Step SW", ParamIndex::releaseAttackStep, 1.0f, onOff);
    addSwitch (ID::sub, "Sub SW", ParamIndex::sub, 1.0f, onOff);
    addNumber (ID::clipKnee, "CLP Knee", ParamIndex::clipKnee, 0.0f, 5.0f, 0.1f, 1.0f, oneDecimal);

    wrapperTypeName = getWrapperTypeDescription (wrapperType);

    // Only AAX gets this parameter, so the parameter count differs between formats. The two text
    // functions are left empty because addFloatParameter does not attach them to the gain
    // reduction meter.
    if (wrapperTypeName.equalsIgnoreCase ("AAX"))
        addFloatParameter (layout, ID::gainReduction, "GR", ParamIndex::gainReduction, 0.0f, 1.0f, 0.001f, 1.0f, {}, {});

    return layout;
}

void PluginProcessor::addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                         const juce::String& identifier, const juce::String& name,
                                         ParamIndex mirrorIndex, float start, float end, float interval, float skew,
                                         ValueToText valueToText, TextToValue textToValue)
{
    // The constructor registers listeners from this list, and the destructor removes them from it.
    parameterIds.add (identifier);

    auto attributes = juce::AudioParameterFloatAttributes().withLabel ({});

    // The meter carries a value out to the host, so it is marked as not automatable.
    if (identifier == ParameterIDs::gainReduction)
        attributes = attributes.withCategory (juce::AudioProcessorParameter::compressorLimiterGainReductionMeter)
                               .withAutomatable (false);
    else
        attributes = attributes.withCategory (juce::AudioProcessorParameter::genericParameter)
                               .withStringFromValueFunction (std::move (valueToText))
                               .withValueFromStringFunction (std::move (textToValue));

    // The mirror's present value becomes the parameter's default, so the defaults are set in the
    // ParameterMirrors constructor: the threshold starts at -10 because its mirror does. Each such
    // default must lie inside the range given here.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, 1 },
                                                             juce::translate (name),
                                                             juce::NormalisableRange<float> (start, end, interval, skew, false),
                                                             mirrors.get (mirrorIndex),
                                                             attributes));
}

//==============================================================================
juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    return parameterTree.getParameter (ParameterIDs::bypass);
}

// Accepts four layouts: mono or stereo for the main path, each with a mono or stereo side chain.
// The side chain need not match the main path's width.
bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto output = layouts.getMainOutputChannelSet();

    if (output != mono && output != stereo)
        return false;

    const auto sideChain = layouts.getChannelSet (true, 1);

    // A disabled bus is neither mono nor stereo, so a layout that switches the side chain off is
    // refused.
    if (sideChain != mono && sideChain != stereo)
        return false;

    // The output is already known to be mono or stereo, so this equality limits the main input to
    // the same two.
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

//==============================================================================
void PluginProcessor::refreshHostInfo()
{
    wrapperTypeName = getWrapperTypeDescription (wrapperType);
    osName = juce::SystemStats::getOperatingSystemName();
}

//==============================================================================
void PluginProcessor::loadStartupPreset()
{
    using namespace PresetLibrary;

    // Each call takes the list the previous one returned. The stamping calls come last, so they
    // are given the files in their final order.
    presetFiles = listPresetFiles (presetFolder);
    presetFiles = ensureDefaultPreset (*this, presetFiles);
    presetFiles = moveDefaultFirst (presetFiles);
    presetFiles = sortPresetFiles (presetFiles);
    presetFiles = stampPresetIndices (presetFiles);
    presetFiles = stampPresetNames (presetFiles);

    // A fresh tree has no EXTRA entry, so this is position 0.
    const int index = NumberText::toInt (getExtraValue (ParameterIDs::presetIndexKey, extraType));
    // The size test below comes before the list is indexed, so when no data was loaded
    // getReference is not reached.
    const auto data = loadPresetData (presetFiles, index);

    // Only the Default preset starts an instance: when it could not be created, position 0 is some
    // other preset, and the instance keeps its defaults instead.
    if (data.getSize() > 0 && PresetFile::isDefaultPreset (presetFiles.getReference (index)))
        setStateInformation (data.getData(), static_cast<int> (data.getSize()));

    // Both slots always hold the state the instance starts with, loaded or not.
    getStateInformation (compareStateA);
    // Each slot gets its own block, so later changes to one do not touch the other.
    getStateInformation (compareStateB);
    compareSlot = 0;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;

    {
        // The lock covers only the copy. The slower conversion to XML works on the copy
        // afterwards, without holding up other users of the tree.
        const juce::ScopedLock lock (stateLock);
        copy = parameterTree.copyState();
    }

    const auto xml = copy.createXml();
    // Cleared before the null test, so a failed conversion leaves an empty block rather than the
    // caller's old contents.
    destData.reset();

    if (xml != nullptr)
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Reading happens before the lock is taken and before anything is changed, so data that yields
    // no valid tree leaves the current state as it was.
    auto state = HostState::readStateBlock (data, sizeInBytes, stateType);

    if (! state.isValid())
        return;

    // This has to precede replaceState, which passes the tree's values on to the parameters.
    HostState::replaceNonFiniteParameterValues (state, parameterTree);

    const juce::ScopedLock lock (stateLock);
    // JUCE clears the undo history when it replaces the state, so loading a state cannot be
    // undone.
    parameterTree.replaceState (state);
}

juce::var PluginProcessor::getExtraValue (juce::String key, juce::String tag)
{
    // The lookup must not overlap with setStateInformation swapping the tree on another thread.
    const juce::ScopedLock lock (stateLock);
    return HostState::findExtra (parameterTree.state, key, tag);
}

void PluginProcessor::setExtraValue (juce::var value, juce::String key, juce::String tag)
{
    const juce::ScopedLock lock (stateLock);
    // The undo manager is passed along here, unlike in the preset file functions below.
    HostState::setExtra (parameterTree.state, value, key, tag, &undoManager);
}

bool PluginProcessor::writeExtraToDefaultPreset (juce::var value, juce::String key, juce::String tag)
{
    // Works on the preset folder, not on parameterTree, so stateLock is not taken. A matching
    // change to the running instance needs its own setExtraValue call.
    return PresetPatching::writeExtraToDefaultPreset (presetFolder, value, key, tag);
}

bool PluginProcessor::writeExtraToAllPresets (juce::var value, juce::String key, juce::String tag)
{
    return PresetPatching::writeExtraToAllPresets (presetFolder, value, key, tag);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this once for each instance and owns the result.
    return new PluginProcessor();
}
