// What the control images cost: resident memory of the flashing knobs' strips (the normal set drawn,
// the alternate set kept decoded so that a flash never decodes), the time of a warm flash against a
// cold decode, and what each slider style's strip takes once drawn.
//
// Big allocations are made with mmap here (a fixed threshold), so that a freed strip leaves the
// resident set at once and the differences below are the strips themselves.

#include "controls/FilmStrip.h"
#include "controls/SliderLAF.h"
#include "controls/StyleTables.h"

#include "BenchSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace
{
    double residentMB()
    {
        std::ifstream statm ("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    double decodedMB (const juce::Image& image)
    {
        if (image.isNull())
            return 0.0;

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return (double) data.lineStride * (double) image.getHeight() / (1024.0 * 1024.0);
    }

    double decodedMB (ImageRegistry::ImageData picture)
    {
        return decodedMB (FilmStrip::decodeShared (picture));
    }

    struct Knob
    {
        explicit Knob (juce::Component& parent, int style) : laf (style, false, false)
        {
            laf.setTheme (0);
            laf.flashOnChange = true;
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider.setLookAndFeel (&laf);
            parent.addAndMakeVisible (slider);
            slider.setBounds (0, 0, 76, 200);
            laf.setGeometry (76, 200, 0, 0, 0, 0);
        }

        ~Knob() { slider.setLookAndFeel (nullptr); }

        void draw()
        {
            juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
            juce::Graphics g (image);
            slider.paintEntireComponent (g, true);
        }

        LAFs::SliderLAF laf;
        juce::Slider slider;
    };

    void printFlashSets()
    {
        std::printf ("Flash sets (dark theme), decoded:\n");
        double alternates = 0.0;

        for (int style : { 16, 17, 24 })
        {
            const auto normal = ImageRegistry::sliderStrip (style, false, false);
            const auto alternate = ImageRegistry::sliderStrip (style, false, true);
            const auto a = decodedMB (alternate);
            alternates += a;
            std::printf ("  style %d: normal %6.1f MB, alternate %6.1f MB%s\n", style, decodedMB (normal), a,
                         ImageRegistry::sliderStrip (style, true, true) == alternate ? " (one alternate picture for both themes)" : "");
        }

        std::printf ("  alternate sets together: %.1f MB\n", alternates);
        juce::ImageCache::releaseUnusedImages();
    }

    void measureResidentMemory()
    {
        juce::Component parent;
        parent.setBounds (0, 0, 962, 411);
        juce::ImageCache::releaseUnusedImages();

        const auto baseline = residentMB();
        std::vector<std::unique_ptr<Knob>> knobs;

        for (int style : { 16, 17, 24 })
            knobs.push_back (std::make_unique<Knob> (parent, style));

        const auto built = residentMB();

        for (auto& k : knobs)
            k->draw();

        juce::ImageCache::releaseUnusedImages();
        const auto drawn = residentMB();

        // what the frames alone hold: the same knobs with the alternate sets let go
        std::vector<juce::Image> normals;

        for (int style : { 16, 17, 24 })
            normals.push_back (FilmStrip::decodeShared (ImageRegistry::sliderStrip (style, false, false)));

        knobs.clear();
        juce::ImageCache::releaseUnusedImages();
        const auto normalsOnly = residentMB();
        normals.clear();
        juce::ImageCache::releaseUnusedImages();
        const auto released = residentMB();

        std::printf ("\nResident memory of the three flashing knobs (Attack, Release, link; dark theme):\n");
        std::printf ("  built, not drawn:                 %+7.1f MB\n", built - baseline);
        std::printf ("  drawn (normal + alternate held):  %+7.1f MB\n", drawn - baseline);
        std::printf ("  normal sets only:                 %+7.1f MB\n", normalsOnly - baseline);
        std::printf ("  => the warm alternate sets cost   %7.1f MB\n", drawn - normalsOnly);
        std::printf ("  all released:                     %+7.1f MB\n", released - baseline);
    }

    void measureFlashTime()
    {
        juce::Component parent;
        parent.setBounds (0, 0, 962, 411);
        Knob knob (parent, 16);
        knob.draw();

        const int cycles = 200;
        const auto decodes = FilmStrip::decodeCount();
        const auto start = BenchSupport::wallSeconds();

        for (int i = 0; i < cycles; ++i)
        {
            knob.laf.alternateSet = true;
            knob.laf.loadImages (16);
            knob.draw();
            knob.laf.alternateSet = false;
            knob.laf.loadImages (16);
            knob.draw();
        }

        const auto warm = (BenchSupport::wallSeconds() - start) / cycles;

        const auto alternate = ImageRegistry::sliderStrip (16, false, true);
        const auto coldStart = BenchSupport::wallSeconds();
        const auto image = juce::ImageFileFormat::loadFrom (alternate.data, (size_t) alternate.size);
        const auto cold = BenchSupport::wallSeconds() - coldStart;

        std::printf ("\nA flash (to the alternate set and back, each drawn once), Attack knob:\n");
        std::printf ("  warm: %8.1f us per flash, %d decodes in %d flashes\n", warm * 1.0e6, FilmStrip::decodeCount() - decodes, cycles);
        std::printf ("  cold: %8.1f ms to decode the alternate strip (%d x %d) once\n", cold * 1.0e3, image.getWidth(), image.getHeight());
    }

    void printStyles()
    {
        std::printf ("\nDecoded strip of each slider style (dark theme); styles that share a picture share its memory:\n");
        std::map<const void*, double> pictures;

        for (const auto& row : StyleTables::sliderStyles)
        {
            const auto picture = ImageRegistry::sliderStrip (row.style, false, false);

            if (! picture.isValid())
                continue;

            const auto mb = decodedMB (picture);
            pictures[picture.data] = mb;
            std::printf ("  style %2d %-20s %4d x %5d  %6.1f MB\n", row.style, row.control, row.stripWidth, row.stripHeight, mb);
        }

        double total = 0.0;

        for (const auto& [data, mb] : pictures)
            total += mb;

        std::printf ("  distinct pictures: %zu, %.1f MB together\n", pictures.size(), total);
        juce::ImageCache::releaseUnusedImages();
    }
}

int main()
{
    mallopt (M_MMAP_THRESHOLD, 1 << 20);
    juce::ScopedJuceInitialiser_GUI juce;

    printFlashSets();
    measureResidentMemory();
    measureFlashTime();
    printStyles();
    return 0;
}
