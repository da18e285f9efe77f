#include "editor/PanelPictures.h"

#include "controls/ButtonLAF.h"
#include "controls/GRMeter.h"
#include "controls/IOMeter.h"
#include "controls/SliderLAF.h"
#include "controls/StyleTables.h"
#include "editor/W37GUI.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <set>

namespace
{
    using ImageData = ImageRegistry::ImageData;

    // Whether a paint of the root reaches the component (the framework skips hidden and fully
    // transparent components and those whose area lies outside their parent's).
    bool isDrawn (const juce::Component& c, const juce::Component& root)
    {
        for (auto* at = &c; at != &root; at = at->getParentComponent())
        {
            if (at == nullptr || ! at->isVisible() || at->getAlpha() <= 0.0f || at->getBounds().isEmpty())
                return false;

            if (auto* parent = at->getParentComponent(); parent != nullptr && ! parent->getLocalBounds().intersects (at->getBounds()))
                return false;
        }

        return true;
    }

    void addSliderPictures (const juce::Slider& slider, const LAFs::SliderLAF& laf, std::vector<ImageData>& out)
    {
        out.push_back (laf.frames.picture());

        // A flashing knob keeps its theme's normal and alternate sets decoded from its first draw.
        if (const auto* row = StyleTables::findSliderStyle (laf.style); row != nullptr && row->alternateSet)
            for (const bool alternate : { false, true })
                out.push_back (ImageRegistry::sliderStrip (laf.style, laf.theme == 1, alternate));

        if (laf.overlayShownAt (slider.getValue(), slider.getMaximum()))
            out.push_back (laf.overlayImage.picture());
    }

    void addMeterPictures (const IOMeter& meter, std::vector<ImageData>& out)
    {
        using MeterImage = ImageRegistry::MeterImage;
        out.push_back (meter.face.picture());
        out.push_back (meter.inputBarFrames.picture());
        out.push_back (meter.outputBarFrames.picture());

        if (meter.mode == 0 || meter.mode == 1)
            out.push_back (ImageRegistry::ioMeterImage (meter.isStereo() ? MeterImage::stereoLabel : MeterImage::monoLabel,
                                                        meter.theme == 1));

        if (meter.mode == 0)
        {
            out.push_back (meter.inputNeedleFrames.picture());
            out.push_back (meter.outputNeedleFrames.picture());
        }
        else if (meter.mode == 1)
        {
            out.push_back (meter.reductionNeedleFrames.picture());
        }
    }

    void addPanelPictures (const W37GUI& panel, std::vector<ImageData>& out)
    {
        const auto* input = panel.processor.getBus (true, 0);
        const bool stereo = input != nullptr && input->getNumberOfChannels() >= 2;

        if (! stereo && ! panel.compactToggle.getToggleState())
            out.push_back (panel.monoOverlay.picture());
    }

    void collect (juce::Component& c, juce::Component& root, std::vector<ImageData>& out)
    {
        if (&c != &root && ! isDrawn (c, root))
            return;

        auto& lookAndFeel = c.getLookAndFeel();

        if (dynamic_cast<juce::ToggleButton*> (&c) != nullptr)
        {
            if (auto* laf = dynamic_cast<LAFs::ButtonLAF*> (&lookAndFeel))
                out.push_back (laf->frames.picture());
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            if (auto* laf = dynamic_cast<LAFs::SliderLAF*> (&lookAndFeel); laf != nullptr && slider->isRotary())
                addSliderPictures (*slider, *laf, out);
        }
        else if (auto* meter = dynamic_cast<IOMeter*> (&c))
        {
            addMeterPictures (*meter, out);
        }
        else if (auto* reduction = dynamic_cast<meters::GRMeter*> (&c))
        {
            out.push_back (reduction->frames.picture());
        }
        else if (auto* panel = dynamic_cast<W37GUI*> (&c))
        {
            addPanelPictures (*panel, out);
        }

        for (auto* child : c.getChildren())
            collect (*child, root, out);
    }
}

namespace PanelPictures
{
    juce::int64 pixelCount (ImageData picture)
    {
        // The PNG signature (8 bytes), the IHDR chunk's length and type (8), then width and height.
        if (! picture.isValid() || picture.size < 24)
            return 0;

        const auto* bytes = static_cast<const juce::uint8*> (picture.data);
        const auto word = [bytes] (int at) { return (juce::int64) juce::ByteOrder::bigEndianInt (bytes + at); };
        return bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G' ? word (16) * word (20) : 0;
    }

    std::vector<ImageData> toDraw (juce::Component& root)
    {
        std::vector<ImageData> pictures;
        collect (root, root, pictures);

        std::vector<ImageData> once;
        std::set<const void*> seen;

        for (const auto& p : pictures)
            if (p.isValid() && seen.insert (p.data).second)
                once.push_back (p);

        std::stable_sort (once.begin(), once.end(), [] (const ImageData& a, const ImageData& b)
                          { return pixelCount (a) > pixelCount (b); });
        return once;
    }
}
