// w37_imagegen: draws every embedded image of the plug-in and writes it as PNG.
//
//   w37_imagegen generate --fonts REGULAR.ttf BOLD.ttf --out DIR [--jobs N] [--only a,b] [--stamp FILE] [NAME.png ...]
//       writes every image into DIR (a file is rewritten only when its bytes change); when names are given
//       they must be exactly the images the generator knows
//   w37_imagegen verify --fonts REGULAR.ttf BOLD.ttf --dir DIR [--jobs N]
//       draws every image again and checks that the files in DIR hold exactly the same bytes
//   w37_imagegen contact-sheet --fonts REGULAR.ttf BOLD.ttf --dir DIR --out BRIGHT.png DARK.png
//       composes the review sheets of both themes from the files in DIR
//   w37_imagegen crop IN.png OUT.png X Y W H [SCALE]
//       cuts a piece out of a sheet for a closer look

#include "ImageGen.h"
#include "ContactSheet.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
    using namespace ImageGen;

    // Draws the inventory on several threads and writes the PNGs or compares them with files on
    // disk. parse fills one Options, then main loads the fonts and picks the mode. generate and
    // verify share a route: selected picks the specs, runParallel spreads them over threads, and
    // encode turns each rendering into bytes to compare. Fonts must be loaded before anything is
    // rendered and unloaded before JUCE shuts down. An empty file or list here means the option
    // was not given, and jobs of 0 means choose automatically. crop uses none of these settings.
    struct Options
    {
        juce::String mode;
        juce::File regularFont, boldFont, folder, stamp, brightSheet, darkSheet;
        int jobs = 0;
        juce::StringArray only, expectedNames;
    };

    // The mode has to come first; its spelling is checked in main, not here. An unknown option, or
    // --fonts with fewer than two values after it, reaches the last branch and fails.
    bool parse (int argc, char** argv, Options& o)
    {
        if (argc < 2)
            return false;

        o.mode = argv[1];
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        for (int i = 2; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            // Arguments left after this one, tested before argv[++i] so that reading stays inside
            // the array. With argc 5 and --fonts at index 2, two remain, just enough.
            const auto remaining = argc - i - 1;

            // getChildFile resolves relative paths against the working directory and keeps
            // absolute ones. The order of the branches matters: the two-file --out of
            // contact-sheet is tested before the general --out, which would otherwise take the
            // first sheet as the folder.
            if (arg == "--fonts" && remaining >= 2)          { o.regularFont = cwd.getChildFile (argv[++i]); o.boldFont = cwd.getChildFile (argv[++i]); }
            else if ((arg == "--out" && o.mode == "contact-sheet") && remaining >= 2)
                                                             { o.brightSheet = cwd.getChildFile (argv[++i]); o.darkSheet = cwd.getChildFile (argv[++i]); }
            else if ((arg == "--out" || arg == "--dir") && remaining >= 1)   o.folder = cwd.getChildFile (argv[++i]);
            else if (arg == "--jobs" && remaining >= 1)      o.jobs = juce::String (argv[++i]).getIntValue();
            else if (arg == "--only" && remaining >= 1)      o.only.addTokens (argv[++i], ",", {});
            else if (arg == "--stamp" && remaining >= 1)     o.stamp = cwd.getChildFile (argv[++i]);
            else if (! arg.startsWith ("--"))                o.expectedNames.add (juce::File (arg).getFileName());
            else                                             return false;
        }

        // The bold font needs no test of its own, because --fonts sets both or neither.
        return o.regularFont != juce::File() && o.folder != juce::File();
    }

    juce::MemoryBlock encode (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // Runs work (index) for every index on a few threads, the costliest images first.
    void runParallel (const std::vector<ImageSpec>& specs, int jobs, const std::function<void (const ImageSpec&)>& work)
    {
        // Indices are sorted instead of the specs, which are const and hold strings and callbacks
        // that would be costly to move around.
        std::vector<size_t> order (specs.size());

        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;

        // Size in pixels stands in for cost. Starting with the big strips keeps one of them from
        // being left to a single thread at the end while the others idle.
        std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                          { return (int64_t) specs[a].width * specs[a].height > (int64_t) specs[b].width * specs[b].height; });

        std::atomic<size_t> next { 0 };
        // A positive --jobs is used up to 32, so 64 becomes 32. Otherwise it is one thread per CPU
        // up to 8, so 16 CPUs give 8.
        const auto threads = (size_t) juce::jlimit (1, 32, jobs > 0 ? jobs : juce::jmin (8, juce::SystemStats::getNumCpus()));
        std::vector<std::thread> pool;

        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back ([&]
            {
                // The atomic increment hands each index to exactly one thread. work therefore runs
                // concurrently and may touch shared state only through atomics or a lock.
                for (size_t i = next++; i < order.size(); i = next++)
                    work (specs[order[i]]);
            });

        for (auto& t : pool)
            t.join();
    }

    // --only takes names without ".png" and compares them exactly, including case. A name that
    // matches nothing is dropped silently, so the result can be empty.
    std::vector<ImageSpec> selected (const Options& o)
    {
        auto specs = inventory();

        if (! o.only.isEmpty())
            specs.erase (std::remove_if (specs.begin(), specs.end(), [&] (const ImageSpec& s) { return ! o.only.contains (s.name); }),
                         specs.end());

        return specs;
    }

    // Compares both ways, ignoring order and repeats, and reports every mismatch before returning,
    // so one run shows the full difference.
    bool namesMatch (const std::vector<ImageSpec>& specs, const juce::StringArray& expected)
    {
        juce::StringArray known;

        for (const auto& s : specs)
            known.add (s.name + ".png");

        bool ok = true;

        for (const auto& name : expected)
            if (! known.contains (name))
            {
                std::fprintf (stderr, "w37_imagegen: no picture for %s\n", name.toRawUTF8());
                ok = false;
            }

        for (const auto& name : known)
            if (! expected.contains (name))
            {
                std::fprintf (stderr, "w37_imagegen: %s is not in the build's image list\n", name.toRawUTF8());
                ok = false;
            }

        return ok;
    }

    int generate (const Options& o)
    {
        const auto specs = selected (o);

        // Skipped with --only, because a shortened list could not match the complete list of
        // names.
        if (! o.expectedNames.isEmpty() && o.only.isEmpty() && ! namesMatch (specs, o.expectedNames))
            return 1;

        if (! o.folder.createDirectory())
        {
            std::fprintf (stderr, "w37_imagegen: cannot create %s\n", o.folder.getFullPathName().toRawUTF8());
            return 1;
        }

        std::atomic<int> failures { 0 };
        std::atomic<int64_t> totalBytes { 0 };
        std::atomic<int> rewritten { 0 };

        runParallel (specs, o.jobs, [&] (const ImageSpec& spec)
        {
            const auto png = encode (render (spec));
            const auto file = o.folder.getChildFile (spec.name + ".png");
            totalBytes += (int64_t) png.getSize();
            juce::MemoryBlock existing;

            // Leaving an identical file untouched keeps its modification time, so build steps that
            // go by it do not run again.
            if (file.loadFileAsData (existing) && existing == png)
                return;

            if (! file.replaceWithData (png.getData(), png.getSize()))
            {
                std::fprintf (stderr, "w37_imagegen: cannot write %s\n", file.getFullPathName().toRawUTF8());
                ++failures;
            }

            ++rewritten;
        });

        std::printf ("w37_imagegen: %d images, %.2f MB of PNG data, %d rewritten\n", (int) specs.size(),
                     (double) totalBytes.load() / 1.0e6, rewritten.load());

        // The stamp is written only when no image failed, and even when none changed, so its time
        // marks the last successful run.
        if (failures == 0 && o.stamp != juce::File())
            o.stamp.replaceWithText ("images generated\n");

        return failures == 0 ? 0 : 1;
    }

    int verify (const Options& o)
    {
        const auto specs = selected (o);
        std::atomic<int> passed { 0 }, failed { 0 };
        std::mutex printing;

        runParallel (specs, o.jobs, [&] (const ImageSpec& spec)
        {
            const auto png = encode (render (spec));
            juce::MemoryBlock existing;
            const auto file = o.folder.getChildFile (spec.name + ".png");

            // A missing or unreadable file counts as failed, just like one with different bytes.
            if (file.loadFileAsData (existing) && existing == png)
            {
                ++passed;
                return;
            }

            ++failed;
            const std::lock_guard<std::mutex> lock (printing);
            std::fprintf (stderr, "w37_imagegen: %s differs from a fresh drawing\n", file.getFullPathName().toRawUTF8());
        });

        std::printf ("%d passed, %d failed\n", passed.load(), failed.load());
        // At least one pass is required; otherwise an --only list that matches nothing would
        // report success without checking a picture.
        return failed == 0 && passed > 0 ? 0 : 1;
    }
}

namespace
{
    // Reads argv by position: 2 and 3 are the files, 4 to 7 the area, 8 the optional scale.
    // Returns 2 for too few arguments and 1 when reading or writing fails.
    int crop (int argc, char** argv)
    {
        if (argc < 8)
            return 2;

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto source = juce::ImageFileFormat::loadFrom (cwd.getChildFile (argv[2]));
        const juce::Rectangle<int> area (atoi (argv[4]), atoi (argv[5]), atoi (argv[6]), atoi (argv[7]));
        const auto scale = argc > 8 ? juce::String (argv[8]).getFloatValue() : 1.0f;

        if (! source.isValid() || scale <= 0.0f)
            return 1;

        juce::Image piece (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * scale),
                           juce::roundToInt ((float) area.getHeight() * scale), true);
        juce::Graphics g (piece);
        // The shift comes before the scaling, so the area's corner lands on (0, 0). With X = 300
        // and scale 2, source column 350 goes to (350 - 300) * 2 = 100.
        g.drawImageTransformed (source, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
        const auto out = cwd.getChildFile (argv[3]);
        // FileOutputStream appends to an existing file, so an old picture has to be removed first.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (piece, stream) ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    // Handled before parse, which would reject the call for lacking fonts and a folder.
    if (argc > 1 && juce::String (argv[1]) == "crop")
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        return crop (argc, argv);
    }

    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: w37_imagegen generate|verify|contact-sheet --fonts REGULAR BOLD --out|--dir DIR ...\n");
        return 2;
    }

    // Declared before the fonts are loaded so that it is destroyed at the end of main, after
    // Fonts::unload.
    const juce::ScopedJuceInitialiser_GUI juce;

    if (! ImageGen::Fonts::load (options.regularFont, options.boldFont))
    {
        std::fprintf (stderr, "w37_imagegen: cannot load the fonts %s and %s\n",
                      options.regularFont.getFullPathName().toRawUTF8(), options.boldFont.getFullPathName().toRawUTF8());
        return 1;
    }

    // Stays 2 for an unknown mode, the same exit code as a usage error; 1 means the work itself
    // failed.
    int result = 2;

    if (options.mode == "generate")            result = generate (options);
    else if (options.mode == "verify")         result = verify (options);
    else if (options.mode == "contact-sheet")  result = ImageGen::writeContactSheets (options.folder, options.brightSheet, options.darkSheet) ? 0 : 1;
    else                                       std::fprintf (stderr, "w37_imagegen: unknown mode %s\n", options.mode.toRawUTF8());

    ImageGen::Fonts::unload();
    return result;
}
