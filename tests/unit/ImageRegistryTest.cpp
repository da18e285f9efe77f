// The embedded images against the strip tables: every image the controls, meters and panels ask for
// exists, decodes, has its exact strip size and frame count in both themes, and has distinct frames.

#include "resources/ImageRegistry.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <set>
#include <tuple>

namespace
{
    using ImageRegistry::Group;
    using ImageRegistry::Variant;
    using ImageRegistry::MeterImage;
    using ImageRegistry::PanelImage;

    // States which variants a picture has to be registered with. variantsOf turns each value into
    // that list, so a new value here also needs a case there; without one it gets an empty list
    // and its rows produce no test cases.
    enum class Themes { one, both, bothAndAlternate, darkOnly };

    // Where an image lies: over the panel (it needs an alpha channel and a clear ground around the
    // control), or opaque over everything (backgrounds).
    enum class Ground { transparent, overPanel, opaque };

    // One row of the strip table, describing a picture in all its themes. A row is not a test case
    // yet: allCases repeats it for each variant, and the same size, frame count and ground then
    // hold for all of them.
    struct Expected
    {
        Group group;
        // The number within the group: a style number for buttons and sliders, the integer value
        // of MeterImage or PanelImage for the meter and panel groups. The same number may occur in
        // several groups, so it identifies a picture only together with the group.
        int item;
        Themes themes;
        // Width and height are those of the whole strip, with the frames stacked from top to
        // bottom. The height must therefore be a multiple of the frame count: 4114 rows with 121
        // frames make frames 34 rows high.
        int width, height, frames;
        Ground ground;
        // Used for the test name alone. caseName filters its punctuation, so it may be written
        // freely.
        const char* what;
    };

    // Rows of all groups share one integer field, so the enum values are stored as numbers here
    // and cast back to their enum in lookUp.
    constexpr int meter (MeterImage m) { return (int) m; }
    constexpr int panel (PanelImage p) { return (int) p; }

    // Transcribed from the strip tables of the button look-and-feel, the slider look-and-feel, the
    // input/output meter, the gain-reduction meters, the main panel and the About box.
    const std::vector<Expected> expectedImages {
        { Group::button, 2,  Themes::one,  60, 76, 2, Ground::overPanel, "Bypass" },
        { Group::button, 3,  Themes::one,  58, 76, 2, Ground::overPanel, "Phase Flip" },
        { Group::button, 4,  Themes::one,  60, 76, 2, Ground::overPanel, "OS SW" },
        { Group::button, 6,  Themes::one,  58, 76, 2, Ground::overPanel, "SC SW" },
        { Group::button, 7,  Themes::one,  96, 76, 2, Ground::overPanel, "A/B compare" },
        { Group::button, 8,  Themes::one,  64, 152, 4, Ground::overPanel, "A/B store" },
        { Group::button, 9,  Themes::one,  62, 76, 2, Ground::overPanel, "options" },
        { Group::button, 12, Themes::one,  70, 76, 2, Ground::overPanel, "preset store" },
        { Group::button, 13, Themes::one,  70, 76, 2, Ground::overPanel, "preset save-as" },
        { Group::button, 14, Themes::one,  22, 76, 2, Ground::overPanel, "preset previous" },
        { Group::button, 15, Themes::one,  22, 76, 2, Ground::overPanel, "preset next" },
        { Group::button, 16, Themes::both, 50, 48, 2, Ground::overPanel, "window-size store" },
        { Group::button, 17, Themes::one,  65, 76, 2, Ground::overPanel, "Hiss SW" },
        { Group::button, 20, Themes::one,  75, 88, 2, Ground::overPanel, "ScHpfFeel, RatioFeel" },
        { Group::button, 21, Themes::both, 111, 132, 2, Ground::transparent, "Soul" },
        { Group::button, 22, Themes::both, 111, 132, 2, Ground::transparent, "LookAhead SW" },
        { Group::button, 23, Themes::one,  48, 88, 2, Ground::overPanel, "step switches" },
        { Group::button, 24, Themes::one,  66, 22, 2, Ground::overPanel, "raw-input toggle" },
        { Group::button, 25, Themes::one,  65, 76, 2, Ground::overPanel, "Sub SW" },
        { Group::button, 26, Themes::both, 65, 64, 2, Ground::overPanel, "compact view" },
        { Group::button, 27, Themes::one,  50, 100, 2, Ground::transparent, "theme toggle" },

        { Group::slider, 10, Themes::one,  77, 114, 3, Ground::overPanel, "OS Type" },
        { Group::slider, 14, Themes::one,  120, 4114, 121, Ground::overPanel, "Limiter Threshold" },
        { Group::slider, 15, Themes::one,  120, 4114, 121, Ground::overPanel, "Limiter Rls" },
        { Group::slider, 16, Themes::bothAndAlternate, 152, 40703, 101, Ground::transparent, "Attack" },
        { Group::slider, 17, Themes::bothAndAlternate, 152, 40703, 101, Ground::transparent, "Release" },
        { Group::slider, 18, Themes::both, 225, 31725, 141, Ground::transparent, "Threshold" },
        { Group::slider, 19, Themes::both, 225, 1575, 7, Ground::transparent, "Ratio" },
        { Group::slider, 20, Themes::both, 190, 19844, 121, Ground::transparent, "OverDrive" },
        { Group::slider, 21, Themes::both, 138, 16698, 121, Ground::transparent, "TX IN" },
        { Group::slider, 22, Themes::both, 40, 3240, 81, Ground::transparent, "Out" },
        { Group::slider, 23, Themes::both, 138, 16698, 121, Ground::transparent, "Bias" },
        { Group::slider, 24, Themes::bothAndAlternate, 304, 7869, 61, Ground::transparent, "link" },
        { Group::slider, 25, Themes::both, 138, 16698, 121, Ground::transparent, "Makeup" },
        { Group::slider, 26, Themes::both, 138, 16698, 121, Ground::transparent, "Mix" },
        { Group::slider, 27, Themes::both, 152, 40703, 101, Ground::transparent, "PSI" },
        { Group::slider, 28, Themes::both, 152, 2015, 5, Ground::transparent, "Knee" },
        { Group::slider, 29, Themes::both, 483, 16059, 101, Ground::transparent, "Dynamics" },
        { Group::slider, 30, Themes::both, 304, 1290, 10, Ground::transparent, "Sc/HPF" },
        { Group::slider, 31, Themes::one,  58, 114, 3, Ground::overPanel, "Hammer" },
        { Group::slider, 32, Themes::both, 75, 78, 2, Ground::overPanel, "meter mode" },
        { Group::slider, 33, Themes::one,  75, 114, 3, Ground::overPanel, "Lmt ModeSW." },
        { Group::slider, 34, Themes::one,  120, 4114, 121, Ground::overPanel, "CLP Knee" },
        { Group::slider, 35, Themes::both, 138, 16698, 121, Ground::transparent, "TX IN, compact" },
        { Group::slider, 36, Themes::both, 138, 16698, 121, Ground::transparent, "Makeup, compact" },
        { Group::slider, 38, Themes::both, 138, 16698, 121, Ground::transparent, "Sc/HPF, compact" },
        { Group::slider, 39, Themes::both, 138, 16698, 121, Ground::transparent, "Mix, compact" },

        { Group::sliderOverlay, 20, Themes::one, 190, 164, 1, Ground::transparent, "OverDrive overlay" },
        { Group::sliderOverlay, 21, Themes::one, 138, 138, 1, Ground::transparent, "TX IN overlay" },
        { Group::sliderOverlay, 22, Themes::one, 40, 40, 1, Ground::transparent, "Out overlay" },
        { Group::sliderOverlay, 25, Themes::one, 138, 138, 1, Ground::transparent, "Makeup overlay" },
        { Group::sliderOverlay, 26, Themes::one, 138, 138, 1, Ground::transparent, "Mix overlay" },
        { Group::sliderOverlay, 35, Themes::one, 138, 138, 1, Ground::transparent, "TX IN compact overlay" },
        { Group::sliderOverlay, 36, Themes::one, 138, 138, 1, Ground::transparent, "Makeup compact overlay" },
        { Group::sliderOverlay, 38, Themes::one, 138, 138, 1, Ground::transparent, "Sc/HPF compact overlay" },
        { Group::sliderOverlay, 39, Themes::one, 138, 138, 1, Ground::transparent, "Mix compact overlay" },

        { Group::ioMeter, meter (MeterImage::inputNeedle),     Themes::both, 370, 25284, 129, Ground::transparent, "input needle" },
        { Group::ioMeter, meter (MeterImage::outputNeedle),    Themes::both, 370, 25284, 129, Ground::transparent, "output needle" },
        { Group::ioMeter, meter (MeterImage::reductionNeedle), Themes::both, 370, 27636, 141, Ground::transparent, "reduction needle" },
        { Group::ioMeter, meter (MeterImage::stereoLabel),     Themes::both, 299, 90, 2, Ground::overPanel, "stereo label" },
        { Group::ioMeter, meter (MeterImage::monoLabel),       Themes::both, 299, 90, 2, Ground::overPanel, "mono label" },
        { Group::ioMeter, meter (MeterImage::inputBar),        Themes::one, 11, 8928, 48, Ground::overPanel, "input bar" },
        { Group::ioMeter, meter (MeterImage::outputBar),       Themes::one, 11, 8928, 48, Ground::overPanel, "output bar" },
        { Group::ioMeter, meter (MeterImage::face),            Themes::darkOnly, 482, 405, 1, Ground::overPanel, "meter face" },

        { Group::gainReduction, 0, Themes::one,  104, 3366, 99, Ground::overPanel, "limiter reduction" },
        { Group::gainReduction, 1, Themes::both, 256, 29610, 141, Ground::transparent, "compressor reduction" },
        { Group::animation, 0, Themes::one, 1914, 31800, 60, Ground::transparent, "animation" },

        { Group::panel, panel (PanelImage::fullBackground),    Themes::both, 1924, 822, 1, Ground::opaque, "full background" },
        { Group::panel, panel (PanelImage::compactBackground), Themes::both, 1924, 562, 1, Ground::opaque, "compact background" },
        { Group::panel, panel (PanelImage::monoOverlay),       Themes::both, 1924, 822, 1, Ground::transparent, "mono overlay" },
        { Group::panel, panel (PanelImage::modeLamp),          Themes::both, 87, 261, 3, Ground::transparent, "final-stage lamp" },
        { Group::panel, panel (PanelImage::gainLamp),          Themes::both, 87, 174, 2, Ground::transparent, "gain-reduction lamp" },
        { Group::logo, 0, Themes::one, 512, 512, 1, Ground::transparent, "logo" },
    };

    // Expands a theme rule into the variants to test. The order decides the order of the cases,
    // and with it the index that caseName appends to the test name.
    std::vector<Variant> variantsOf (Themes themes)
    {
        switch (themes)
        {
            case Themes::one:              return { Variant::shared };
            case Themes::both:             return { Variant::bright, Variant::dark };
            case Themes::bothAndAlternate: return { Variant::bright, Variant::dark, Variant::brightAlternate, Variant::darkAlternate };
            case Themes::darkOnly:         return { Variant::dark };
        }

        // Reached only by a value outside the enumerators. The empty list then adds no cases.
        return {};
    }

    // Linear search for the entry with this exact group, item and variant, giving the first match
    // or null. The result points into the container that entries() hands out, so it is usable only
    // as long as that container lives. Callers assert that it is not null before they read it.
    const ImageRegistry::Entry* findEntry (Group group, int item, Variant variant)
    {
        for (const auto& e : ImageRegistry::entries())
            if (e.group == group && e.item == item && e.variant == variant)
                return &e;

        return nullptr;
    }

    // The lookup a control would make for this entry.
    ImageRegistry::ImageData lookUp (Group group, int item, Variant variant)
    {
        // A shared image ends up with both flags false. That is enough, because a picture with a
        // single variant has to come back whichever theme is asked for.
        const bool bright = variant == Variant::bright || variant == Variant::brightAlternate;
        const bool alternate = variant == Variant::brightAlternate || variant == Variant::darkAlternate;

        // The alternate flag goes to the slider strips alone. Overlays, the animation and the logo
        // have no theme argument, which fits their rows in the table, all of them Themes::one.
        switch (group)
        {
            case Group::button:        return ImageRegistry::buttonStrip (item, bright);
            case Group::slider:        return ImageRegistry::sliderStrip (item, bright, alternate);
            case Group::sliderOverlay: return ImageRegistry::sliderOverlay (item);
            case Group::ioMeter:       return ImageRegistry::ioMeterImage ((MeterImage) item, bright);
            case Group::gainReduction: return ImageRegistry::gainReductionStrip (item, bright);
            case Group::animation:     return ImageRegistry::animationStrip();
            case Group::panel:         return ImageRegistry::panelImage ((PanelImage) item, bright);
            case Group::logo:          return ImageRegistry::logo();
        }

        return {};
    }

    // A frame's pixels, compared row by row.
    bool framesEqual (const juce::Image::BitmapData& pixels, int width, int frameHeight, int a, int b)
    {
        // Counts just the pixels of a row. Image lines may be padded beyond that, so the frames
        // are compared line by line over this length and not as one block of memory.
        const auto rowBytes = (size_t) width * (size_t) pixels.pixelStride;

        // Frame a begins at row a * frameHeight: with frames 34 rows high, frame 3 begins at row
        // 102. The first differing row ends the search.
        for (int y = 0; y < frameHeight; ++y)
            if (std::memcmp (pixels.getLinePointer (a * frameHeight + y), pixels.getLinePointer (b * frameHeight + y), rowBytes) != 0)
                return false;

        return true;
    }

    // The parameter of one EmbeddedImage test. It holds its own copy of the row, so it does not
    // refer back to the table.
    struct Case
    {
        Expected expected;
        Variant variant;
    };

    // Flattens the table into one case per row and variant, in table order. Both the completeness
    // test and the parameterised test draw on it, so a new row reaches both of them at once.
    std::vector<Case> allCases()
    {
        std::vector<Case> cases;

        for (const auto& e : expectedImages)
            for (auto v : variantsOf (e.themes))
                cases.push_back ({ e, v });

        return cases;
    }

    // GoogleTest needs parameter names that are unique and made of letters, digits and
    // underscores. The filter and the underscores see to the characters and the index to
    // uniqueness: "A/B compare", the fifth case, becomes AB_compare_shared_4.
    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        // Indexed with the variant's integer value, so the order has to match that of the Variant
        // enum, or the names would tell of the wrong theme.
        static const char* variants[] = { "shared", "bright", "dark", "brightAlternate", "darkAlternate" };
        juce::String name (info.param.expected.what);
        name = name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ").replace (" ", "_");
        return (name + "_" + variants[(int) info.param.variant] + "_" + juce::String (info.index)).toStdString();
    }
}

//======================================================================================================
TEST (ImageRegistry, holdsExactlyTheImagesOfTheStripTables)
{
    // The enums are stored as integers so that the tuples can be ordered in a set and printed when
    // the comparison fails.
    std::set<std::tuple<int, int, int>> expected, registered;

    for (const auto& c : allCases())
        expected.insert ({ (int) c.expected.group, c.expected.item, (int) c.variant });

    // The insertion reports false when the same triple is already present, which is how a second
    // registration shows. The set alone would swallow it, and the comparison below would still
    // pass.
    for (const auto& e : ImageRegistry::entries())
        EXPECT_TRUE (registered.insert ({ (int) e.group, e.item, (int) e.variant }).second) << e.name << " is registered twice";

    // Pins the table itself. If a picture vanished from both the table and the registry, the two
    // sets would still be equal. The groups contribute 25 buttons, 52 sliders, 9 overlays, 13
    // meter images, 3 reduction strips, 1 animation, 10 panel images and 1 logo.
    EXPECT_EQ (expected.size(), 114u);
    // Set equality works in both directions: a picture missing from the registry fails, and so
    // does a registered one that the table does not know.
    EXPECT_EQ (registered, expected);
}

TEST (ImageRegistry, lookUpsFollowTheThemeRules)
{
    // single-theme styles give the same block in both themes; a style without a strip gives nothing
    EXPECT_EQ (ImageRegistry::buttonStrip (2, true), ImageRegistry::buttonStrip (2, false));
    // Numbers without a row in the table must come back invalid and not give a neighbour's strip.
    // Button 5 and slider 37 are gaps inside the numbering, where a lookup by position would go
    // wrong.
    EXPECT_FALSE (ImageRegistry::buttonStrip (0, true).isValid());
    EXPECT_FALSE (ImageRegistry::buttonStrip (5, false).isValid());
    EXPECT_FALSE (ImageRegistry::sliderStrip (0, true).isValid());
    EXPECT_FALSE (ImageRegistry::sliderStrip (37, true).isValid());
    // Slider 18 does have a strip but no overlay, so the two lookups must not be derived from one
    // another.
    EXPECT_FALSE (ImageRegistry::sliderOverlay (18).isValid());
    EXPECT_FALSE (ImageRegistry::gainReductionStrip (2, true).isValid());

    // themed pictures differ between the themes where the theme shows in the picture itself
    EXPECT_FALSE (ImageRegistry::buttonStrip (21, true) == ImageRegistry::buttonStrip (21, false));
    EXPECT_FALSE (ImageRegistry::panelImage (PanelImage::fullBackground, true)
                  == ImageRegistry::panelImage (PanelImage::fullBackground, false));
    EXPECT_FALSE (ImageRegistry::ioMeterImage (MeterImage::inputNeedle, true)
                  == ImageRegistry::ioMeterImage (MeterImage::inputNeedle, false));

    // the alternate set of a flashing knob is its own picture; other styles ignore the flag
    EXPECT_FALSE (ImageRegistry::sliderStrip (16, true, true) == ImageRegistry::sliderStrip (16, true, false));
    // Style 18 is listed without an alternate set. Asking for one has to fall back to the plain
    // dark strip and not to an invalid image.
    EXPECT_EQ (ImageRegistry::sliderStrip (18, false, true), ImageRegistry::sliderStrip (18, false, false));

    // the bright panel carries the meter face itself
    EXPECT_FALSE (ImageRegistry::ioMeterImage (MeterImage::face, true).isValid());
    // The face is the one darkOnly row: the bright lookup is invalid on purpose, so code that
    // draws the face has to cope with getting no image.
    EXPECT_TRUE (ImageRegistry::ioMeterImage (MeterImage::face, false).isValid());
}

// Sums the encoded sizes as they are embedded, not the decoded pixels, which would take far more
// memory.
TEST (ImageRegistry, embeddedDataStaysWithinTheModuleBudget)
{
    // Keyed by data address, so entries that point to the same block are counted once.
    std::set<const void*> blocks;
    int64_t total = 0;

    for (const auto& e : ImageRegistry::entries())
        if (blocks.insert (e.image.data).second)
            total += e.image.size;

    // The limit is 25,000,000 bytes, in decimal megabytes.
    EXPECT_LE (total, 25 * 1000 * 1000);
}

//======================================================================================================
class EmbeddedImage : public testing::TestWithParam<Case> {};

// Goes from the outside in: registry entry, raw file bytes, decoded picture, then single frames.
// The ASSERT checks guard what later lines rely on, such as a non-null entry or a readable header,
// while the EXPECT checks let one run report several differences.
TEST_P (EmbeddedImage, decodesWithItsStripGeometryAndDistinctFrames)
{
    const auto& expected = GetParam().expected;
    const auto variant = GetParam().variant;
    const auto* entry = findEntry (expected.group, expected.item, variant);
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (entry->image.isValid()) << entry->name;
    // Ties the two ways to a picture together. The registry may hold the right entry while the
    // accessor used by a control returns another block.
    EXPECT_EQ (lookUp (expected.group, expected.item, variant), entry->image);

    // a complete PNG file, 8-bit RGBA or 8-bit palette
    const auto* bytes = static_cast<const unsigned char*> (entry->image.data);
    // The PNG signature takes 8 bytes and the header chunk 25, so a size above 33 keeps the fixed
    // offsets read below inside the block.
    ASSERT_GT (entry->image.size, 33);
    EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
    // The chunk's type follows its 4-byte length, hence offset 12. Width and height follow at 16
    // and 20, which puts the bit depth at 24 and the colour type at 25.
    EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_TRUE (bytes[25] == 6 || bytes[25] == 3) << "colour type " << (int) bytes[25];
    // The file must end with the type and checksum of the closing chunk. A block that was cut
    // short, or has bytes appended, fails here even if a decoder would accept it.
    EXPECT_EQ (std::memcmp (bytes + entry->image.size - 8, "IEND\xae\x42\x60\x82", 8), 0);

    // The cache gives an invalid image when the data cannot be decoded, hence the assertion before
    // the size is read.
    const auto image = juce::ImageCache::getFromMemory (entry->image.data, entry->image.size);
    ASSERT_TRUE (image.isValid()) << entry->name;
    EXPECT_EQ (image.getWidth(), expected.width);
    EXPECT_EQ (image.getHeight(), expected.height);
    // The frames are cut by integer division further down. A remainder would shift each later
    // frame a little more, so the test stops here.
    ASSERT_EQ (image.getHeight() % expected.frames, 0);

    // the other theme's picture has the same geometry
    for (auto other : variantsOf (expected.themes))
    {
        // The list includes the variant under test as well, which is then compared with itself.
        // For a shared image that is the only comparison made.
        const auto* twin = findEntry (expected.group, expected.item, other);
        ASSERT_NE (twin, nullptr);
        const auto twinImage = juce::ImageCache::getFromMemory (twin->image.data, twin->image.size);
        EXPECT_EQ (twinImage.getBounds(), image.getBounds()) << twin->name;
    }

    // Backgrounds are exempt, as they cover everything below them and may be stored without an
    // alpha channel.
    if (expected.ground != Ground::opaque)
    {
        EXPECT_TRUE (image.hasAlphaChannel()) << entry->name;
    }

    // For example, 40703 rows with 101 frames give 403 rows per frame.
    const auto frameHeight = expected.height / expected.frames;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    if (expected.ground == Ground::transparent)
    {
        // The top left pixel of each frame stands for the ground around the control. Testing all
        // frames finds a single one that was exported with a filled background, which would flash
        // up as a box at one position of the knob.
        for (int i = 0; i < expected.frames; ++i)
            EXPECT_EQ (image.getPixelAt (0, i * frameHeight).getAlpha(), 0) << entry->name << ": frame " << i << " has no clear ground";
    }

    if (expected.ground == Ground::opaque)
    {
        // One sample at the centre, (962, 411) for the full background.
        EXPECT_EQ (image.getPixelAt (expected.width / 2, expected.height / 2).getAlpha(), 255);
    }

    // consecutive frames differ, and so do the first and the last
    for (int i = 1; i < expected.frames; ++i)
        EXPECT_FALSE (framesEqual (pixels, expected.width, frameHeight, i - 1, i)) << entry->name << ": frames " << i - 1 << " and " << i;

    // A single frame would be compared with itself and fail, so pictures of one frame are left
    // out.
    if (expected.frames > 1)
    {
        // Comparing neighbours does not notice a strip whose end returns to its start. Its lowest
        // and highest positions would look the same.
        EXPECT_FALSE (framesEqual (pixels, expected.width, frameHeight, 0, expected.frames - 1)) << entry->name;
    }
}

// The case list is built from the table, so new rows need no change here.
INSTANTIATE_TEST_SUITE_P (ImageRegistry, EmbeddedImage, testing::ValuesIn (allCases()), caseName);
