// w37_editor_host: opens the W37 Tavik editor of the built VST3 module for a given state and writes a
// screenshot of it, for reviewing the look. Needs an X display (tools/review-editor.sh gives it one).
//
//   w37_editor_host [--plugin bundle.vst3] [--state file] [--theme bright|dark] [--compact | --full]
//                   [--width N] [--mono] [--no-audio] [--delay ms] [--out shot.png]
//
// --state takes a saved state block or a preset file (the same format), or a host's saved state.
// --theme, --compact/--full and --width set the view's EXTRA entries in that state before it is restored.
// --no-audio plays no test signal, so the meters rest and two screenshots of one state compare pixel for pixel.

#include "tools/editorhost/EditorHost.h"
#include "tools/editorhost/PluginState.h"

#include <cstdio>

namespace
{
    struct Options
    {
        EditorHost::Options host;
        juce::File state;
        juce::String theme;           // "bright", "dark" or empty (as the state has it)
        int compact = 0;              // 2 compact, 1 full, 0 as the state has it
        int width = 0;                // 0: as the state has it
        int delayMs = 500;
        bool audio = true;
        juce::File output;
    };

    void printUsage()
    {
        std::fprintf (stderr, "usage: w37_editor_host [--plugin bundle.vst3] [--state file] [--theme bright|dark]\n"
                              "                       [--compact | --full] [--width N] [--mono] [--no-audio] [--delay ms] [--out shot.png]\n");
    }

    bool parseOptions (int argc, char** argv, Options& options)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        options.output = cwd.getChildFile ("w37-editor.png");

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            const bool hasValue = i + 1 < argc;

            if (arg == "--plugin" && hasValue)      options.host.bundle = cwd.getChildFile (argv[++i]).getFullPathName();
            else if (arg == "--state" && hasValue)  options.state = cwd.getChildFile (argv[++i]);
            else if (arg == "--theme" && hasValue)  options.theme = argv[++i];
            else if (arg == "--compact")            options.compact = 2;
            else if (arg == "--full")               options.compact = 1;
            else if (arg == "--width" && hasValue)  options.width = juce::String (argv[++i]).getIntValue();
            else if (arg == "--mono")               options.host.mono = true;
            else if (arg == "--no-audio")           options.audio = false;
            else if (arg == "--delay" && hasValue)  options.delayMs = juce::String (argv[++i]).getIntValue();
            else if (arg == "--out" && hasValue)    options.output = cwd.getChildFile (argv[++i]);
            else                                    return false;
        }

        return (options.theme.isEmpty() || options.theme == "bright" || options.theme == "dark")
            && options.width >= 0 && options.delayMs >= 0;
    }

    // The plug-in's XML from a file holding its block or a host's state.
    std::unique_ptr<juce::XmlElement> readState (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
            return {};

        return PluginState::xmlOfBlock (PluginState::isHostState (data) ? PluginState::pluginBlockOf (data) : data);
    }

    void applyViewOptions (juce::XmlElement& xml, const Options& options)
    {
        if (options.theme.isNotEmpty())
            PluginState::setExtra (xml, "hx_w37_globaltheme_opt", options.theme == "bright" ? "2" : "1");

        if (options.compact != 0)
            PluginState::setExtra (xml, "hx_j468_easy_btn", juce::String (options.compact));

        if (options.width > 0)
            PluginState::setExtra (xml, "hx_w37_width", juce::String (options.width));
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        printUsage();
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    EditorHost host (options.host);

    if (! host.isLoaded())
    {
        std::fprintf (stderr, "cannot load the plug-in: %s\n", host.loadError().toRawUTF8());
        return 1;
    }

    auto xml = options.state != juce::File() ? readState (options.state) : host.pluginXml();

    if (xml == nullptr)
    {
        std::fprintf (stderr, "no plug-in state in %s\n", options.state.getFullPathName().toRawUTF8());
        return 1;
    }

    applyViewOptions (*xml, options);
    host.restoreState (PluginState::blockOfXml (*xml));

    if (options.audio)
        host.startAudio();

    // The pointer off the editor: a knob under it would show its value label.
    const auto screen = XDesktop::screenSize();
    XDesktop::moveTo ({ screen.getWidth() - 2, screen.getHeight() - 2 });

    if (! host.openEditor())
    {
        std::fprintf (stderr, "the editor did not show\n");
        return 1;
    }

    host.pump (options.delayMs);

    if (! host.screenshot (options.output).isValid())
    {
        std::fprintf (stderr, "cannot take a screenshot to %s\n", options.output.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto bounds = host.editorScreenBounds();
    const auto extras = host.extras();
    std::printf ("editor: %d x %d\n", bounds.getWidth(), bounds.getHeight());

    for (const auto* key : { "hx_w37_globaltheme_opt", "hx_j468_easy_btn", "hx_w37_width", "hx_w37_height" })
        std::printf ("%s: %s\n", key, extras.containsKey (key) ? extras[key].quoted().toRawUTF8() : "(none)");

    std::printf ("screenshot: %s\n", options.output.getFullPathName().toRawUTF8());
    host.closeEditor();
    host.stopAudio();
    return 0;
}
