#include "tools/editorhost/EditorHost.h"

#include "tools/editorhost/PluginState.h"

#include <cmath>
#include <limits>

namespace
{
    // The identifier JUCE's VST3 client publishes for a parameter: the 31-bit hash of its string id.
    juce::String vst3IdOf (const juce::String& id)
    {
        return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    }
}

// The host's top-level window: holds the editor at its origin and takes its size whenever the editor's
// size changes (the plug-in asking for a size, or a host request the view has constrained).
class EditorHost::Window : public juce::Component
{
public:
    Window (juce::Component& editor, juce::Point<int> topLeft)
    {
        setName ("W37 Editor Host");
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        setBounds (topLeft.x, topLeft.y, juce::jmax (1, editor.getWidth()), juce::jmax (1, editor.getHeight()));
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (juce::jmax (1, child->getWidth()), juce::jmax (1, child->getHeight()));
    }
};

juce::String EditorHost::defaultBundle()
{
    return W37_VST3_BUNDLE;
}

EditorHost::EditorHost() : EditorHost (Options {})
{
}

EditorHost::EditorHost (Options options)
    : settings (std::move (options))
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, settings.bundle);

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + settings.bundle;
        return;
    }

    auto plugin = formats.createPluginInstance (*types[0], settings.sampleRate, settings.blockSize, error);

    if (plugin == nullptr)
        return;

    const auto mainSet = settings.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = mainSet;
    layout.outputBuses.getReference (0) = mainSet;

    if (! plugin->setBusesLayout (layout))
    {
        error = "the plug-in refused the " + juce::String (settings.mono ? "mono" : "stereo") + " layout";
        return;
    }

    plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    plugin->prepareToPlay (settings.sampleRate, settings.blockSize);

    instance = std::move (plugin);
    parameterLog = std::make_unique<ParameterRecorder> (*instance);
    audio = std::make_unique<AudioThread> (*instance, settings.sampleRate, settings.blockSize);
}

EditorHost::~EditorHost()
{
    closeEditor();
    audio.reset();
    parameterLog.reset();

    if (instance != nullptr)
        instance->releaseResources();
}

//==============================================================================
void EditorHost::startAudio (AudioThread::Signal signal)
{
    if (audio != nullptr)
        audio->start (std::move (signal));
}

void EditorHost::stopAudio()
{
    if (audio != nullptr)
        audio->stop();
}

juce::int64 EditorHost::audioBlocks() const
{
    return audio != nullptr ? audio->blocksProcessed() : 0;
}

//==============================================================================
juce::MemoryBlock EditorHost::hostState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

bool EditorHost::restoreState (const juce::MemoryBlock& data)
{
    if (PluginState::isHostState (data))
    {
        instance->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        return true;
    }

    if (PluginState::xmlOfBlock (data) == nullptr)
        return false;

    const auto state = PluginState::hostStateFor (data);
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}

juce::MemoryBlock EditorHost::pluginBlock()
{
    return PluginState::pluginBlockOf (hostState());
}

std::unique_ptr<juce::XmlElement> EditorHost::pluginXml()
{
    return PluginState::xmlOfBlock (pluginBlock());
}

juce::StringPairArray EditorHost::extras()
{
    const auto xml = pluginXml();
    return xml != nullptr ? PluginState::extrasOf (*xml) : juce::StringPairArray();
}

//==============================================================================
juce::AudioProcessorParameter* EditorHost::parameter (const juce::String& key)
{
    const auto hashed = vst3IdOf (key);

    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == hashed || hosted->getParameterID() == key)
                return p;

    for (auto* p : instance->getParameters())
        if (p->getName (1024) == key)
            return p;

    return nullptr;
}

int EditorHost::parameterIndex (const juce::String& key)
{
    const auto* p = parameter (key);
    return p != nullptr ? p->getParameterIndex() : -1;
}

bool EditorHost::setParameter (const juce::String& key, float normalised)
{
    auto* p = parameter (key);

    if (p == nullptr)
        return false;

    p->setValueNotifyingHost (normalised);
    return true;
}

float EditorHost::parameterValue (const juce::String& key)
{
    const auto* p = parameter (key);
    return p != nullptr ? p->getValue() : std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
bool EditorHost::showEditor()
{
    if (editorComponent == nullptr)
    {
        editorComponent.reset (instance->createEditorIfNeeded());

        if (editorComponent == nullptr)
            return false;

        window = std::make_unique<Window> (*editorComponent, settings.windowPosition);
    }

    return true;
}

bool EditorHost::openEditor (int timeoutMs)
{
    if (! showEditor())
        return false;

    return waitUntil ([this]
    {
        if (findPluginWindow() == 0)
            return false;

        const auto shot = screenshot();
        return shot.isValid() && ! XDesktop::isFlat (shot);
    }, timeoutMs);
}

void EditorHost::closeEditor()
{
    // The view is removed from the window while the window still exists, as a host closing it does.
    editorComponent.reset();
    window.reset();
}

juce::Rectangle<int> EditorHost::editorScreenBounds() const
{
    return editorComponent != nullptr && window != nullptr ? editorComponent->getScreenBounds()
                                                           : juce::Rectangle<int>();
}

XDesktop::WindowId EditorHost::windowId() const
{
    if (window == nullptr || window->getPeer() == nullptr)
        return 0;

    return static_cast<XDesktop::WindowId> (reinterpret_cast<juce::pointer_sized_uint> (window->getPeer()->getNativeHandle()));
}

// The plug-in's window: a viewable window below the host's embedding window inside ours.
XDesktop::WindowId EditorHost::findPluginWindow() const
{
    for (auto embedding : XDesktop::childrenOf (windowId()))
        for (auto client : XDesktop::childrenOf (embedding))
            if (XDesktop::isViewable (client))
                return client;

    return 0;
}

juce::Rectangle<int> EditorHost::pluginWindowBounds() const
{
    return XDesktop::windowScreenBounds (findPluginWindow());
}

juce::Rectangle<int> EditorHost::requestEditorSize (int width, int height, int settleMs)
{
    if (editorComponent == nullptr)
        return {};

    editorComponent->setSize (width, height);

    // The view may answer later (the plug-in asks for its size back), so wait until nothing moves.
    auto last = editorScreenBounds();
    auto stableSince = juce::Time::getMillisecondCounterHiRes();

    waitUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto bounds = editorScreenBounds();

        if (bounds != last)
        {
            last = bounds;
            stableSince = now;
        }

        return now - stableSince >= settleMs;
    }, 5000);

    return editorScreenBounds();
}

//==============================================================================
juce::Point<int> EditorHost::toScreen (juce::Point<int> local) const
{
    return editorScreenBounds().getPosition() + local;
}

bool EditorHost::moveTo (juce::Point<int> local)
{
    return XDesktop::moveTo (toScreen (local));
}

bool EditorHost::click (juce::Point<int> local, int button)
{
    return XDesktop::click (toScreen (local), button);
}

bool EditorHost::drag (juce::Point<int> from, juce::Point<int> to, int steps, juce::ModifierKeys modifiers, int holdMs)
{
    return XDesktop::drag (toScreen (from), toScreen (to), steps, modifiers, 1, holdMs);
}

bool EditorHost::keyDown (juce::ModifierKeys modifiers)
{
    return XDesktop::keyDown (XDesktop::keyNamesOf (modifiers));
}

bool EditorHost::keyUp (juce::ModifierKeys modifiers)
{
    return XDesktop::keyUp (XDesktop::keyNamesOf (modifiers));
}

juce::Image EditorHost::screenshot (const juce::File& png) const
{
    return XDesktop::screenshot (editorScreenBounds(), png);
}
