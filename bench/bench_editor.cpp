// What the editor costs, through the built VST3 module in a real window on an X display, as a host
// sees it: the time an editor takes to open, the host process's resident memory with editors open and
// after they close, and the CPU an open editor takes while audio plays. Prints figures; run it with
// a display of its own:
//
//   tools/with-xvfb.sh build/bench/bench_editor [--runs N] [--seconds S] [--only open|memory|idle]
//                                               [--shots DIR]
//
// W37_BENCH_BUNDLE=<path of a .vst3> measures another build of the plug-in (an earlier one, say).
//
// Every case runs in a fresh process (this program started again with --case), so that a first
// open is the first in its process and one case's memory is not another's.
//
// Open: from the host's request for the editor until the plug-in's window first shows the panel
// (its pixels read back from the X server, not one flat colour), for the first editor of the process
// and for a reopen one second after closing it (the images still in the framework's image cache).
// Memory: resident set of the process (VmRSS) with audio running, settled two seconds after each
// step. Idle CPU: over S seconds, the CPU time of every thread of the process but the audio thread,
// with the editor closed and then open, and the X server's own CPU time in the same seconds.

#include "BenchSupport.h"
#include "tools/editorhost/EditorHost.h"
#include "tools/editorhost/PluginState.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    //==================================================================================================
    // Reading a window's pixels back from the server, on a connection of our own.
    Display* display()
    {
        static Display* connection = XOpenDisplay (nullptr);
        return connection;
    }

    juce::Image windowPixels (XDesktop::WindowId window)
    {
        const auto bounds = XDesktop::windowScreenBounds (window);

        if (bounds.isEmpty() || display() == nullptr)
            return {};

        static bool failed = false;
        failed = false;
        auto* previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { failed = true; return 0; });
        XImage* pixels = XGetImage (display(), window, 0, 0, (unsigned) bounds.getWidth(), (unsigned) bounds.getHeight(),
                                    AllPlanes, ZPixmap);
        XSync (display(), False);
        XSetErrorHandler (previous);

        if (pixels == nullptr || failed)
            return {};

        juce::Image image (juce::Image::RGB, pixels->width, pixels->height, false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels->height; ++y)
            for (int x = 0; x < pixels->width; ++x)
            {
                const auto p = XGetPixel (pixels, x, y);
                out.setPixelColour (x, y, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
            }

        XDestroyImage (pixels);
        return image;
    }

    void writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    //==================================================================================================
    // The process's resident memory, and the CPU time of its threads.
    double residentMb() { return BenchSupport::statusMb ("VmRSS:"); }

    // What the C library's allocator holds: blocks in use and free blocks in its heaps, and blocks
    // in mappings of their own (large ones), in MB.
    struct AllocatorFigures { double heapInUse, heapFree, ownMappings; };

    AllocatorFigures allocatorFigures()
    {
        const auto info = mallinfo2();
        constexpr double mb = 1024.0 * 1024.0;
        return { (double) info.uordblks / mb, (double) info.fordblks / mb, (double) info.hblkhd / mb };
    }

    // /proc files report no size, so they are read to their end.
    std::string readProcFile (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString());
        return std::string (std::istreambuf_iterator<char> (in), {});
    }

    // Seconds a thread of this process has run (schedstat counts nanoseconds on a CPU).
    double threadCpuSeconds (const juce::String& tid)
    {
        std::ifstream schedstat (("/proc/self/task/" + tid + "/schedstat").toStdString());
        double ns = 0.0;
        schedstat >> ns;
        return ns * 1.0e-9;
    }

    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    juce::String threadNamed (const juce::String& name)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            if (juce::String (readProcFile (entry.getFile().getChildFile ("comm"))).trim() == name)
                return entry.getFile().getFileName();

        return {};
    }

    // The X server of our display (Xvfb started for it), found by its command line; 0 when not found.
    int xServerPid()
    {
        const juce::String displayName (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto name = entry.getFile().getFileName();

            if (! name.containsOnly ("0123456789"))
                continue;

            std::ifstream cmdline (entry.getFile().getChildFile ("cmdline").getFullPathName().toStdString());
            juce::StringArray args;

            for (std::string arg; std::getline (cmdline, arg, '\0');)
                args.add (arg);

            if (args.size() > 1 && args[0].endsWith ("Xvfb") && args[1] == displayName)
                return name.getIntValue();
        }

        return 0;
    }

    double processCpuSecondsOf (int pid)
    {
        if (pid == 0)
            return 0.0;

        const juce::String stat (readProcFile (juce::File ("/proc/" + juce::String (pid) + "/stat")));
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        // after the name: state is field 3, utime 14 and stime 15 (1-based over the whole line)
        return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
    }

    //==================================================================================================
    struct View
    {
        bool bright = true;
        int width = 0;      // 0: as the state has it (the default size)
    };

    void applyView (EditorHost& host, const View& view)
    {
        auto xml = host.pluginXml();
        PluginState::setExtra (*xml, "hx_w37_globaltheme_opt", view.bright ? "2" : "1");

        if (view.width > 0)
            PluginState::setExtra (*xml, "hx_w37_width", juce::String (view.width));

        host.restoreState (PluginState::blockOfXml (*xml));
    }

    std::unique_ptr<EditorHost> makeHost (juce::Point<int> position = { 0, 0 })
    {
        EditorHost::Options options;
        options.windowPosition = position;

        if (const auto* bundle = std::getenv ("W37_BENCH_BUNDLE"))
            options.bundle = bundle;
        auto host = std::make_unique<EditorHost> (options);

        if (! host->isLoaded())
        {
            std::fprintf (stderr, "cannot load the plug-in: %s\n", host->loadError().toRawUTF8());
            std::exit (1);
        }

        return host;
    }

    void result (const juce::String& key, double value)
    {
        std::printf ("result %s %.3f\n", key.toRawUTF8(), value);
        std::fflush (stdout);
    }

    // The resident set, and what the allocator holds then.
    void memoryResult (const juce::String& key)
    {
        result (key, residentMb());
        const auto a = allocatorFigures();
        result (key + ".heapInUse", a.heapInUse);
        result (key + ".heapFree", a.heapFree);
        result (key + ".ownMappings", a.ownMappings);
    }

    // Opens the editor; the milliseconds until its constructor returned and until its window showed
    // the panel. Optionally keeps the first picture shown.
    std::pair<double, double> timedOpen (EditorHost& host, juce::Image* firstPicture = nullptr)
    {
        const auto start = nowMs();

        if (! host.showEditor())
        {
            std::fprintf (stderr, "the plug-in gave no editor\n");
            std::exit (1);
        }

        const auto constructed = nowMs() - start;
        juce::Image shown;

        const bool ok = XDesktop::waitUntil ([&]
        {
            const auto window = host.pluginWindow();

            if (window == 0)
                return false;

            shown = windowPixels (window);
            return shown.isValid() && ! XDesktop::isFlat (shown);
        }, 20000, 1);

        if (! ok)
        {
            std::fprintf (stderr, "the editor did not show\n");
            std::exit (1);
        }

        if (firstPicture != nullptr)
            *firstPicture = shown;

        return { constructed, nowMs() - start };
    }

    //==================================================================================================
    // The cases, each in a process of its own.
    void openCase (bool bright, const juce::File& shots)
    {
        auto host = makeHost();
        applyView (*host, { bright, 0 });
        host->startAudio();
        EditorHost::pump (1000);

        juce::Image first;
        const auto [constructed, shown] = timedOpen (*host, &first);
        result ("first.constructed", constructed);
        result ("first.shown", shown);

        if (shots != juce::File())
        {
            shots.createDirectory();
            writePng (first, shots.getChildFile (juce::String ("first-paint-") + (bright ? "bright" : "dark") + ".png"));
        }

        EditorHost::pump (1000);
        host->closeEditor();
        EditorHost::pump (1000);

        const auto [constructedAgain, shownAgain] = timedOpen (*host);
        result ("reopen.constructed", constructedAgain);
        result ("reopen.shown", shownAgain);
        host->closeEditor();
        host->stopAudio();
    }

    void settle() { EditorHost::pump (2000); }

    void memoryCase (bool bright)
    {
        constexpr int instances = 4;
        constexpr int pastCacheTimeoutMs = 10000;   // the cache drops what nobody holds 5 to 7 s after its last use

        std::vector<std::unique_ptr<EditorHost>> hosts;
        hosts.push_back (makeHost());
        applyView (*hosts[0], { bright, 0 });
        hosts[0]->startAudio();
        settle();
        memoryResult ("alone");

        if (! hosts[0]->openEditor())
            std::exit (1);

        settle();
        memoryResult ("one");
        hosts[0]->closeEditor();
        EditorHost::pump (pastCacheTimeoutMs);
        memoryResult ("one.closed");

        // Three more instances; their editors overlap a little on a 1920-wide screen.
        const juce::Point<int> positions[] = { { 0, 0 }, { 958, 0 }, { 0, 420 }, { 958, 420 } };

        for (int i = 1; i < instances; ++i)
        {
            hosts.push_back (makeHost (positions[i]));
            applyView (*hosts.back(), { bright, 0 });
            hosts.back()->startAudio();
        }

        settle();
        memoryResult ("instances.alone");

        for (int i = 0; i < instances; ++i)
        {
            if (! hosts[(size_t) i]->openEditor())
                std::exit (1);

            settle();
            memoryResult ("instances.open" + juce::String (i + 1));
        }

        for (auto& host : hosts)
            host->closeEditor();

        EditorHost::pump (pastCacheTimeoutMs);
        memoryResult ("instances.closed");
        result ("peak", BenchSupport::statusMb ("VmHWM:"));

        for (auto& host : hosts)
            host->stopAudio();
    }

    void idleCase (bool bright, int width, double seconds)
    {
        auto host = makeHost();
        applyView (*host, { bright, width });
        host->startAudio();
        settle();

        const auto audioThread = threadNamed ("w37 host audio");
        const auto server = xServerPid();

        const auto measure = [&] (const juce::String& key)
        {
            const auto wall = nowMs();
            const auto cpu = processCpuSeconds(), audio = threadCpuSeconds (audioThread), x = processCpuSecondsOf (server);
            EditorHost::pump ((int) (seconds * 1000.0));
            const auto elapsed = (nowMs() - wall) * 1.0e-3;
            const auto audioUsed = threadCpuSeconds (audioThread) - audio;
            result (key + ".host", 100.0 * ((processCpuSeconds() - cpu) - audioUsed) / elapsed);
            result (key + ".audio", 100.0 * audioUsed / elapsed);
            result (key + ".xserver", server != 0 ? 100.0 * (processCpuSecondsOf (server) - x) / elapsed : -1.0);
        };

        measure ("closed");

        if (! host->openEditor())
            std::exit (1);

        settle();
        const auto bounds = host->editorScreenBounds();
        result ("width", bounds.getWidth());
        measure ("open");
        host->closeEditor();
        host->stopAudio();
    }

    //==================================================================================================
    // The driver: runs the cases in child processes and prints their figures.
    using Results = std::map<juce::String, double>;

    Results runCase (const juce::StringArray& caseArguments)
    {
        juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--case" };
        command.addArray (caseArguments);
        juce::ChildProcess child;
        Results results;

        if (! child.start (command))
        {
            std::fprintf (stderr, "cannot start %s\n", command.joinIntoString (" ").toRawUTF8());
            return results;
        }

        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (-1);

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            juce::StringArray words;
            words.addTokens (line, " ", {});

            if (words.size() == 3 && words[0] == "result")
                results[words[1]] = words[2].getDoubleValue();
            else if (line.isNotEmpty())
                std::fprintf (stderr, "  (%s) %s\n", caseArguments.joinIntoString (" ").toRawUTF8(), line.toRawUTF8());
        }

        if (child.getExitCode() != 0)
            std::fprintf (stderr, "case %s ended with status %u\n", caseArguments.joinIntoString (" ").toRawUTF8(), child.getExitCode());

        return results;
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    const char* themeName (bool bright) { return bright ? "bright" : "dark"; }

    void printOpenTimes (int runs, const juce::String& shots)
    {
        std::printf ("Editor open time, ms (median of %d processes; min..max): constructor returned / panel on the screen\n", runs);

        for (const bool bright : { true, false })
        {
            std::map<juce::String, std::vector<double>> figures;

            for (int run = 0; run < runs; ++run)
            {
                juce::StringArray arguments { "open", themeName (bright) };

                if (run == 0 && shots.isNotEmpty())
                    arguments.addArray ({ "--shots", shots });

                for (const auto& [key, value] : runCase (arguments))
                    figures[key].push_back (value);
            }

            for (const auto* which : { "first", "reopen" })
            {
                const auto& shown = figures[juce::String (which) + ".shown"];
                std::printf ("  %-6s %-7s %7.1f / %7.1f   (shown %.1f..%.1f)\n", themeName (bright), which,
                             median (figures[juce::String (which) + ".constructed"]), median (shown),
                             shown.empty() ? 0.0 : *std::min_element (shown.begin(), shown.end()),
                             shown.empty() ? 0.0 : *std::max_element (shown.begin(), shown.end()));
            }
        }
    }

    void printMemory()
    {
        std::printf ("\nResident memory of the host process, MB (audio running on every instance); what the allocator\n"
                     "holds then: heap blocks in use / free heap blocks / blocks mapped on their own\n");

        for (const bool bright : { true, false })
        {
            auto r = runCase ({ "memory", themeName (bright) });
            const auto row = [&r] (const char* what, const juce::String& key, double against)
            {
                std::printf ("    %-36s %7.1f  %+7.1f   %6.1f / %6.1f / %6.1f\n", what, r[key], r[key] - against,
                             r[key + ".heapInUse"], r[key + ".heapFree"], r[key + ".ownMappings"]);
            };

            std::printf ("  %s theme                              resident  change    allocator\n", themeName (bright));
            row ("processor alone", "alone", r["alone"]);
            row ("one editor open", "one", r["alone"]);
            row ("closed, past the cache timeout", "one.closed", r["alone"]);
            row ("four processors, no editor", "instances.alone", r["instances.alone"]);

            for (int i = 1; i <= 4; ++i)
            {
                const auto key = "instances.open" + juce::String (i);
                const auto before = i == 1 ? juce::String ("instances.alone") : "instances.open" + juce::String (i - 1);
                row ((juce::String (i) + (i == 1 ? " editor open" : " editors open")).toRawUTF8(), key, r[before]);
            }

            row ("all closed, past the cache timeout", "instances.closed", r["instances.alone"]);
            std::printf ("    %-36s %7.1f\n", "peak", r["peak"]);
        }
    }

    void printIdle (double seconds)
    {
        std::printf ("\nIdle CPU with audio playing, %% of one core over %.0f s: threads but the audio thread "
                     "(editor closed -> open, difference), the audio thread, the X server\n", seconds);

        for (const bool bright : { true, false })
            for (const int width : { 962, 1443 })
            {
                auto r = runCase ({ "idle", themeName (bright), juce::String (width), juce::String (seconds) });
                std::printf ("  %-6s %4d wide: host %5.2f -> %5.2f (%+5.2f)  audio %5.2f -> %5.2f  X server %5.2f -> %5.2f\n",
                             themeName (bright), (int) r["width"], r["closed.host"], r["open.host"], r["open.host"] - r["closed.host"],
                             r["closed.audio"], r["open.audio"], r["closed.xserver"], r["open.xserver"]);
            }
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // The plug-in makes its preset folder under HOME: a fresh one, removed at the end.
    if (! args.contains ("--case"))
    {
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("w37-bench-home", {});
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DOCUMENTS_DIR");

        const auto option = [&] (const char* name, const juce::String& fallback)
        {
            const int i = args.indexOf (name);
            return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
        };

        const int runs = juce::jmax (1, option ("--runs", "3").getIntValue());
        const double seconds = juce::jmax (1.0, option ("--seconds", "10").getDoubleValue());
        const auto only = option ("--only", {});
        const auto shots = option ("--shots", {});
        const auto shotsFolder = shots.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (shots).getFullPathName()
                                                    : juce::String();

        if (only.isEmpty() || only == "open")    printOpenTimes (runs, shotsFolder);
        if (only.isEmpty() || only == "memory")  printMemory();
        if (only.isEmpty() || only == "idle")    printIdle (seconds);

        home.deleteRecursively();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int at = args.indexOf ("--case");
    const auto kind = args[at + 1];
    const bool bright = args[at + 2] == "bright";

    if (kind == "open")
        openCase (bright, args.contains ("--shots") ? juce::File (args[args.indexOf ("--shots") + 1]) : juce::File());
    else if (kind == "memory")
        memoryCase (bright);
    else if (kind == "idle")
        idleCase (bright, args[at + 3].getIntValue(), args[at + 4].getDoubleValue());

    return 0;
}
