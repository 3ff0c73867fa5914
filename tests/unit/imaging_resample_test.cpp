#include "platform/codecs/codecs.h"

#include <gtest/gtest.h>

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

TEST(Resample, RefusesEmptyOrInconsistentImages)
{
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(platform::Image{}), 4, 4, codecs::Alpha::ignored));
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(platform::Image{2, 2, {0, 0, 0, 0}}), 4, 4, codecs::Alpha::ignored));
    const auto one = filled(1, 1, [](int, int) -> uint32_t { return 0; });
    EXPECT_FALSE(codecs::resample(codecs::pixelsOf(one), 0, 4, codecs::Alpha::ignored));
}
