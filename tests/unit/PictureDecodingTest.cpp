// Decoding the embedded pictures: the same pixels, format and size as the framework's loader for
// every kind of PNG; our 8-bit RGBA pictures in memory of their own (on Linux), any other kind
// through the framework's loader; nothing for bytes that do not decode.

#include "controls/PictureDecoding.h"
#include "resources/ImageRegistry.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <png.h>
#endif

#include <deque>

namespace
{
    // The bytes of two images the same: format, size and every stored (premultiplied) byte.
    ::testing::AssertionResult sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.isValid() != b.isValid())
            return ::testing::AssertionFailure() << "one of them is null";

        if (a.isNull())
            return ::testing::AssertionSuccess();

        if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
            return ::testing::AssertionFailure() << "format or size differ";

        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < pa.height; ++y)
            if (memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (pa.width * pa.pixelStride)) != 0)
                return ::testing::AssertionFailure() << "row " << y << " differs";

        return ::testing::AssertionSuccess();
    }

    juce::Image frameworkDecode (ImageRegistry::ImageData picture)
    {
        return juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
    }

    ImageRegistry::ImageData keep (juce::MemoryBlock block)
    {
        static std::deque<juce::MemoryBlock> kept;
        auto& b = kept.emplace_back (std::move (block));
        return { b.getData(), (int) b.getSize() };
    }

   #if JUCE_LINUX
    // A small PNG of another kind than ours, written with the library: every pixel differs.
    ImageRegistry::ImageData otherKindOfPng (int colourType, int depth, bool interlaced, bool transparentEntry)
    {
        constexpr int w = 13, h = 7;
        juce::MemoryBlock out;
        auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        auto* info = png_create_info_struct (png);
        png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, png_size_t n)
                          { static_cast<juce::MemoryBlock*> (png_get_io_ptr (p))->append (data, n); }, nullptr);
        png_set_IHDR (png, info, w, h, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

        png_color palette[16];
        png_byte alphas[16];

        for (int i = 0; i < 16; ++i)
        {
            palette[i] = { (png_byte) (i * 16), (png_byte) (255 - i * 9), (png_byte) (i * 5) };
            alphas[i] = (png_byte) (i * 17);
        }

        if (colourType == PNG_COLOR_TYPE_PALETTE)
        {
            png_set_PLTE (png, info, palette, 16);

            if (transparentEntry)
                png_set_tRNS (png, info, alphas, 16, nullptr);
        }

        png_write_info (png, info);

        const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3
                           : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        const int bytesPerSample = depth == 16 ? 2 : 1;
        std::vector<png_byte> pixels ((size_t) (w * h * channels * bytesPerSample));

        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (png_byte) ((i * 37 + 11) % (colourType == PNG_COLOR_TYPE_PALETTE ? 16 : 256));

        std::vector<png_bytep> rows ((size_t) h);

        for (int y = 0; y < h; ++y)
            rows[(size_t) y] = pixels.data() + (size_t) (y * w * channels * bytesPerSample);

        png_write_image (png, rows.data());
        png_write_end (png, info);
        png_destroy_write_struct (&png, &info);
        return keep (std::move (out));
    }
   #endif
}

TEST (PictureDecoding, OurPicturesDecodeAsTheFrameworkDecodesThemIntoMemoryOfTheirOwn)
{
    // Every embedded picture of up to 2 MB decoded, and a few large ones.
    int decoded = 0;

    for (const auto& entry : ImageRegistry::entries())
    {
        const auto reference = frameworkDecode (entry.image);
        ASSERT_TRUE (reference.isValid()) << entry.name;

        const bool large = (juce::int64) reference.getWidth() * reference.getHeight() * 4 > (2 << 20);

        if (large && juce::String (entry.name) != "knob_threshold_d" && juce::String (entry.name) != "bg_full_b")
            continue;

        EXPECT_TRUE (sameImage (PictureDecoding::decode (entry.image), reference)) << entry.name;
       #if JUCE_LINUX
        EXPECT_TRUE (PictureDecoding::decodesIntoItsOwnMapping (entry.image)) << entry.name;
       #endif
        ++decoded;
    }

    EXPECT_GT (decoded, 40);

    // A picture of translucent and transparent pixels.
    juce::Image translucent (juce::Image::ARGB, 9, 5, true);
    translucent.setPixelAt (1, 1, juce::Colour (0x80ff8040));
    translucent.setPixelAt (2, 3, juce::Colour (0x01ffffff));
    translucent.setPixelAt (8, 4, juce::Colour (0xff102030));
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        juce::PNGImageFormat().writeImageToStream (translucent, out);
    }
    const auto picture = keep (bytes);
    EXPECT_TRUE (sameImage (PictureDecoding::decode (picture), frameworkDecode (picture)));
}

#if JUCE_LINUX
TEST (PictureDecoding, OtherKindsOfPngGoThroughTheFrameworksLoader)
{
    struct Case { const char* name; int colourType, depth; bool interlaced, transparentEntry; };
    const Case cases[] {
        { "palette",                      PNG_COLOR_TYPE_PALETTE,    4,  false, false },
        { "palette with transparency",    PNG_COLOR_TYPE_PALETTE,    8,  false, true },
        { "grey",                         PNG_COLOR_TYPE_GRAY,       8,  false, false },
        { "grey and alpha",               PNG_COLOR_TYPE_GRAY_ALPHA, 8,  false, false },
        { "RGB",                          PNG_COLOR_TYPE_RGB,        8,  false, false },
        { "16-bit RGBA",                  PNG_COLOR_TYPE_RGB_ALPHA,  16, false, false },
        { "interlaced RGBA",              PNG_COLOR_TYPE_RGB_ALPHA,  8,  true,  false },
    };

    for (const auto& c : cases)
    {
        const auto picture = otherKindOfPng (c.colourType, c.depth, c.interlaced, c.transparentEntry);
        const auto reference = frameworkDecode (picture);
        ASSERT_TRUE (reference.isValid()) << c.name;
        EXPECT_TRUE (sameImage (PictureDecoding::decode (picture), reference)) << c.name;
        EXPECT_FALSE (PictureDecoding::decodesIntoItsOwnMapping (picture)) << c.name;
    }

    // Plain 8-bit RGBA written by the library itself takes our way.
    const auto plain = otherKindOfPng (PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false);
    EXPECT_TRUE (PictureDecoding::decodesIntoItsOwnMapping (plain));
    EXPECT_TRUE (sameImage (PictureDecoding::decode (plain), frameworkDecode (plain)));
}
#endif

TEST (PictureDecoding, BytesThatDoNotDecodeGiveNothing)
{
    const auto good = ImageRegistry::entries().front().image;
    const auto* bytes = static_cast<const char*> (good.data);

    // Cut short at several places (the header, the first data, the middle), and not a picture.
    for (const int size : { 8, 30, 60, good.size / 2, good.size - 20 })
    {
        const auto truncated = keep (juce::MemoryBlock (bytes, (size_t) size));
        EXPECT_TRUE (PictureDecoding::decode (truncated).isNull()) << size << " bytes";
        EXPECT_FALSE (PictureDecoding::decodesIntoItsOwnMapping (truncated)) << size << " bytes";
    }

    EXPECT_TRUE (PictureDecoding::decode (ControlTest::undecodableBlock()).isNull());
    EXPECT_TRUE (PictureDecoding::decode ({}).isNull());
}
