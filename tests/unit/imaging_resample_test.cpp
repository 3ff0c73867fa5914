#include "platform/codecs/codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// The resampler behind captures and icons on the Linux back ends.

static platform::Image filled(int width, int height, uint32_t (*colour)(int x, int y))
{
    platform::Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (int k = 0; k < 4; ++k) image.bgra[(static_cast<size_t>(y) * width + x) * 4 + k] = (c >> (8 * k)) & 255;
        }
    return image;
}

TEST(Resample, KeepsFlatColourAtEverySize)
{
    const auto flat = [](int, int) -> uint32_t { return 0xff3c82d2; };
    const int sizes[][4] = {{1, 1, 64, 64}, {3, 2, 7, 9}, {1912, 1049, 1280, 702}, {641, 480, 37, 5},
                            {16, 16, 16, 16}, {5, 300, 5, 17}, {300, 5, 17, 5}, {48, 48, 4096, 1}};
    for (const auto& s : sizes) {
        const auto source = filled(s[0], s[1], flat);
        for (auto alpha : {codecs::Alpha::ignored, codecs::Alpha::straight}) {
            const auto out = codecs::resample(codecs::pixelsOf(source), s[2], s[3], alpha);
            ASSERT_TRUE(out);
            ASSERT_EQ(out->bgra.size(), static_cast<size_t>(s[2]) * s[3] * 4);
            int worst = 0;
            for (size_t i = 0; i < out->bgra.size(); ++i)
                worst = std::max(worst, std::abs(out->bgra[i] - source.bgra[i % 4]));
            EXPECT_LE(worst, 1) << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3];
        }
    }
}

TEST(Resample, MirroredSourceGivesMirroredResult)
{
    // Vertical stripes of varying width: any shift of the filter window shows up as asymmetry.
    const auto stripes = [](int x, int y) -> uint32_t { return ((x * x / 7 + y) % 5 < 2) ? 0xffffffff : 0xff000000; };
    const auto source = filled(1001, 301, stripes);
    platform::Image mirrored = source;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int k = 0; k < 4; ++k)
                mirrored.bgra[(static_cast<size_t>(y) * source.width + x) * 4 + k] =
                    source.bgra[(static_cast<size_t>(y) * source.width + (source.width - 1 - x)) * 4 + k];
    const auto a = codecs::resample(codecs::pixelsOf(source), 667, 200, codecs::Alpha::ignored);
    const auto b = codecs::resample(codecs::pixelsOf(mirrored), 667, 200, codecs::Alpha::ignored);
    ASSERT_TRUE(a && b);
    int worst = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 667; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(a->bgra[(static_cast<size_t>(y) * 667 + x) * 4 + k] -
                                                 b->bgra[(static_cast<size_t>(y) * 667 + (666 - x)) * 4 + k]));
    EXPECT_LE(worst, 1);
}

TEST(Resample, UpsideDownSourceGivesUpsideDownResult)
{
    // Large images are resampled in two halves of rows on two threads: a half computed from the
    // wrong rows, or written to the wrong ones, breaks the symmetry.
    const auto bands = [](int x, int y) -> uint32_t { return ((y * y / 5 + x) % 7 < 3) ? 0xffffffff : 0xff000000; };
    const int sizes[][4] = {{700, 1001, 500, 667}, {700, 1001, 700, 667}, {1001, 700, 667, 700}};
    for (const auto& size : sizes) {
        const auto source = filled(size[0], size[1], bands);
        platform::Image flipped = source;
        const size_t row = static_cast<size_t>(size[0]) * 4;
        for (int y = 0; y < size[1]; ++y)
            std::copy_n(&source.bgra[static_cast<size_t>(size[1] - 1 - y) * row], row, &flipped.bgra[static_cast<size_t>(y) * row]);
        const auto a = codecs::resample(codecs::pixelsOf(source), size[2], size[3], codecs::Alpha::ignored);
        const auto b = codecs::resample(codecs::pixelsOf(flipped), size[2], size[3], codecs::Alpha::ignored);
        ASSERT_TRUE(a && b);
        const size_t outRow = static_cast<size_t>(size[2]) * 4;
        int worst = 0;
        for (int y = 0; y < size[3]; ++y)
            for (size_t i = 0; i < outRow; ++i)
                worst = std::max(worst, std::abs(a->bgra[static_cast<size_t>(y) * outRow + i] -
                                                 b->bgra[static_cast<size_t>(size[3] - 1 - y) * outRow + i]));
        EXPECT_LE(worst, 1) << size[0] << "x" << size[1] << " to " << size[2] << "x" << size[3];
    }
}

TEST(Resample, RefusesEmptyOrInconsistentImages)
{
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(platform::Image{}), 4, 4, codecs::Alpha::ignored));
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(platform::Image{2, 2, {0, 0, 0, 0}}), 4, 4, codecs::Alpha::ignored));
    const auto one = filled(1, 1, [](int, int) -> uint32_t { return 0; });
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(one), 0, 4, codecs::Alpha::ignored));
}

// Encoding rows while the rest are still being scaled must give the very bytes of scaling first
// and encoding after: bands, their order and their edges leave no trace.
TEST(Resample, ScaledJpegEqualsScaleThenEncode)
{
    const auto text = [](int x, int y) -> uint32_t {
        return ((x * 7 + y * 13) % 11 < 4 || (x / 3 + y / 5) % 7 == 0) ? 0xff101010 : 0xfff0f0e8 ^ uint32_t(x * y);
    };
    const auto source = filled(1000, 700, text);
    // A view into the middle of the picture, so rows are further apart than its width.
    const codecs::PixelView whole = codecs::pixelsOf(source);
    const codecs::PixelView inner{whole.data + 3 * whole.stride + 8, 990, 690, whole.stride};
    const struct {
        codecs::PixelView from;
        int width, height;
        double quality;
    } cases[] = {
        {inner, 640, 446, 0.62},  // both edges shrink, many bands on two threads
        {inner, 990, 345, 0.62},  // only the height
        {inner, 333, 690, 0.62},  // only the width
        {inner, 990, 690, 1.0},   // neither
        {inner, 37, 5, 0.0},      // fewer rows than a band
        {whole, 1000, 700, 0.95},
    };
    for (const auto& c : cases) {
        const auto scaled = codecs::resample(c.from, c.width, c.height, codecs::Alpha::ignored);
        ASSERT_TRUE(scaled);
        const auto expected = codecs::encodeJpeg(*scaled, c.quality);
        const auto encoded = codecs::encodeScaledJpeg(c.from, c.width, c.height, c.quality);
        ASSERT_TRUE(expected && encoded);
        EXPECT_TRUE(*encoded == *expected) << c.width << "x" << c.height << " at " << c.quality;
    }
    EXPECT_FALSE(codecs::encodeScaledJpeg({}, 10, 10, 0.62));
    EXPECT_FALSE(codecs::encodeScaledJpeg(inner, 0, 10, 0.62));
}
