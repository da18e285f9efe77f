#include "controls/PictureDecoding.h"

#if JUCE_LINUX
 #include <png.h>
 #include <sys/mman.h>

 #include <csetjmp>
#endif

namespace
{
    juce::Image decodeWithTheFramework (ImageRegistry::ImageData picture)
    {
        return juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
    }

   #if JUCE_LINUX
    // ARGB pixels laid out as the framework's software images lay them out, in a mapping of their own.
    class MappedPixelData : public juce::ImagePixelData
    {
    public:
        MappedPixelData (int w, int h)
            : juce::ImagePixelData (juce::Image::ARGB, w, h),
              lineStride (4 * juce::jmax (1, w)),
              bytes ((size_t) lineStride * (size_t) juce::jmax (1, h))
        {
            auto* mapped = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            pixels = mapped != MAP_FAILED ? static_cast<juce::uint8*> (mapped) : nullptr;
        }

        ~MappedPixelData() override
        {
            if (pixels != nullptr)
                munmap (pixels, bytes);
        }

        bool isMapped() const noexcept { return pixels != nullptr; }
        juce::uint8* line (int y) const noexcept { return pixels + (size_t) y * (size_t) lineStride; }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            sendDataChangeMessage();
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            const auto offset = (size_t) x * 4 + (size_t) y * (size_t) lineStride;
            bitmap.data = pixels + offset;
            bitmap.size = bytes - offset;
            bitmap.pixelFormat = pixelFormat;
            bitmap.lineStride = lineStride;
            bitmap.pixelStride = 4;

            if (mode != juce::Image::BitmapData::readOnly)
                sendDataChangeMessage();
        }

        juce::ImagePixelData::Ptr clone() override
        {
            auto* copy = new MappedPixelData (width, height);

            if (copy->isMapped())
                memcpy (copy->pixels, pixels, bytes);

            return *copy;
        }

        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    private:
        const int lineStride;
        const size_t bytes;
        juce::uint8* pixels = nullptr;
    };

    struct Reader
    {
        const juce::uint8* data;
        size_t size, position = 0;

        static void read (png_structp png, png_bytep out, png_size_t count)
        {
            auto& r = *static_cast<Reader*> (png_get_io_ptr (png));

            if (count > r.size - r.position)
                png_error (png, "truncated");

            memcpy (out, r.data + r.position, count);
            r.position += count;
        }
    };

    bool isPng (ImageRegistry::ImageData picture)
    {
        return picture.isValid() && picture.size >= 8
            && png_sig_cmp (static_cast<png_const_bytep> (picture.data), 0, 8) == 0;
    }

    // The picture's size when it is 8-bit RGBA, not interlaced; else false.
    bool readsAsPlainRgba (png_structp png, png_infop info, png_uint_32& width, png_uint_32& height)
    {
        int depth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
        return depth == 8 && colourType == PNG_COLOR_TYPE_RGB_ALPHA && interlace == PNG_INTERLACE_NONE
            && width > 0 && height > 0 && width <= 65536 && height <= 65536;
    }

    enum class Outcome { decoded, otherKind, failed };

    // Decodes into a mapping of its own (otherKind, with nothing kept, when the picture is not
    // plain RGBA). The library reports errors by a long jump back here, which skips destructors:
    // between the jump's start and the library's calls nothing is owned but the read structs and
    // the pixels, released after it lands (rows are read straight into the pixels, so no buffer
    // of its own is changed between the two).
    Outcome decodeMapped (ImageRegistry::ImageData picture, juce::Image& result)
    {
        png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                                  [] (png_structp p, png_const_charp) { png_longjmp (p, 1); },
                                                  [] (png_structp, png_const_charp) {});

        if (png == nullptr)
            return Outcome::failed;

        png_infop info = png_create_info_struct (png);
        Reader reader { static_cast<const juce::uint8*> (picture.data), (size_t) picture.size };
        MappedPixelData* volatile pixels = nullptr;
        volatile bool decoded = false, otherKind = false;

        if (info != nullptr && setjmp (png_jmpbuf (png)) == 0)
        {
            png_set_read_fn (png, &reader, Reader::read);
            png_read_info (png, info);
            png_uint_32 width = 0, height = 0;

            if (! readsAsPlainRgba (png, info, width, height) || png_get_valid (png, info, PNG_INFO_tRNS))
            {
                otherKind = true;
            }
            else
            {
                pixels = new MappedPixelData ((int) width, (int) height);
                pixels->incReferenceCount();

                if (pixels->isMapped())
                {
                    // Each row is read straight into its line, then converted in place as the
                    // framework's loader converts: straight RGBA to premultiplied ARGB.
                    for (png_uint_32 y = 0; y < height; ++y)
                    {
                        auto* line = pixels->line ((int) y);
                        png_read_row (png, line, nullptr);

                        for (auto* px = line; px < line + (size_t) width * 4; px += 4)
                        {
                            const juce::uint8 r = px[0], g = px[1], b = px[2], a = px[3];
                            auto* p = reinterpret_cast<juce::PixelARGB*> (px);
                            p->setARGB (a, r, g, b);
                            p->premultiply();
                        }
                    }

                    png_read_end (png, info);
                    decoded = true;
                }
            }
        }

        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);

        if (decoded)
        {
            result = juce::Image (*pixels);
            result.getProperties()->set ("originalImageHadAlpha", true);
        }

        if (pixels != nullptr)
            pixels->decReferenceCount();

        return decoded ? Outcome::decoded : otherKind ? Outcome::otherKind : Outcome::failed;
    }
   #endif
}

namespace PictureDecoding
{
    juce::Image decode (ImageRegistry::ImageData picture)
    {
        if (! picture.isValid())
            return {};

       #if JUCE_LINUX
        if (isPng (picture))
        {
            juce::Image image;
            const auto outcome = decodeMapped (picture, image);

            if (outcome != Outcome::otherKind)
                return image;
        }
       #endif

        return decodeWithTheFramework (picture);
    }

    bool decodesIntoItsOwnMapping (ImageRegistry::ImageData picture)
    {
       #if JUCE_LINUX
        juce::Image image;
        return isPng (picture) && decodeMapped (picture, image) == Outcome::decoded;
       #else
        juce::ignoreUnused (picture);
        return false;
       #endif
    }
}
