// Colours: the palette mapping of red, green and blue, hue and luminance,
// and the flag and index rules of KVColor.
#include <gtest/gtest.h>

#include "kvapi/richtext/format/color.h"

namespace {

TEST(ColorMapping, NearestPaletteEntry) {
    struct Case {
        uint32_t r, g, b;
        uint16_t index;
    } cases[] = {
        {0, 0, 0, 0},         // black: first of its duplicates
        {255, 255, 255, 1},   // white: first of three
        {255, 0, 0, 2},       // never the later duplicate 145
        {128, 0, 0, 8},       // exact
        {100, 100, 100, 191}, // a grey goes to the nearest grey entry only
        {10, 200, 30, 116},   // by distance in RGB and hue-luminance space
        {250, 10, 10, 2},     {200, 150, 100, 210}, {255, 128, 0, 114},
    };
    KVColor color;
    for (const Case &c : cases)
        EXPECT_EQ(c.index, color.MapRGBToR4Color(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;
}

TEST(ColorMapping, HueSaturationLuminance) {
    struct Case {
        uint32_t r, g, b, h, s, l;
    } cases[] = {
        {255, 0, 0, 0, 240, 120}, {0, 255, 0, 80, 240, 120},    {0, 0, 255, 160, 240, 120},
        {77, 77, 77, 160, 0, 72}, {255, 255, 255, 160, 0, 240}, {0, 0, 0, 160, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t h = 99, s = 99, l = 99;
        KVMapRGBToHSL(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_EQ(c.h, h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.s, s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.l, l) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColorMapping, ComponentsAboveAByteDoNotDivideByZero) {
    // Full arguments take part in the mapping; a sum of 510 with a
    // luminance above 120 must not reach a zero divisor.
    uint32_t h = 0, s = 0, l = 0;
    KVMapRGBToHSL(300, 250, 210, &h, &s, &l);
    EXPECT_EQ(0u, s);
    KVColor color(300, 250, 210);
    EXPECT_EQ(44u, color.GetRedValue());
    EXPECT_EQ(color.MapRGBToR4Color(300, 250, 210), color.GetRelease4Color());
}

TEST(Color, IndexAndComponentRules) {
    KVColor magenta(static_cast<uint16_t>(5));
    EXPECT_EQ(0, magenta.GetColorValue().Flags);
    EXPECT_EQ(0xFF00FFu, magenta.GetRGBColor());
    EXPECT_EQ(5, magenta.GetRelease4Color());

    KVColor beyond(static_cast<uint16_t>(300));
    EXPECT_EQ(0u, beyond.GetRGBColor());
    EXPECT_EQ(300, beyond.GetRelease4Color());

    KVColor wide(300, 0, 0);
    EXPECT_EQ(44u, wide.GetRedValue());
    EXPECT_EQ(wide.MapRGBToR4Color(300, 0, 0), wide.GetRelease4Color());
    EXPECT_EQ(1, wide.GetIsRGB());

    // SetColor(index) keeps the other flags; assigning an index clears them.
    KVColor none(static_cast<uint16_t>(2));
    none.SetHasNoColor(1);
    none.SetColor(static_cast<uint16_t>(5));
    EXPECT_EQ(1, none.GetHasNoColor());
    none = static_cast<uint16_t>(5);
    EXPECT_EQ(0, none.GetHasNoColor());

    // Flag setters leave the index alone.
    KVColor red(255, 0, 0);
    red.SetHasNoColor(1);
    EXPECT_EQ(2, red.GetRelease4Color());
    red.SetGreenValue(0x180);
    EXPECT_EQ(0xFF8000u, red.GetRGBColor());
    EXPECT_EQ(0, red.GetColorValue().Component4);
}

TEST(Color, Equality) {
    KVColor rgbRed(255, 0, 0);
    KVColor paletteRed(static_cast<uint16_t>(2));
    EXPECT_EQ(rgbRed.GetRGBColor(), paletteRed.GetRGBColor());
    EXPECT_FALSE(rgbRed == paletteRed);
    EXPECT_TRUE(rgbRed == KVColor(255, 0, 0));
    EXPECT_TRUE(paletteRed == KVColor(static_cast<uint16_t>(2)));
    KVColor a(1, 2, 3), b(static_cast<uint16_t>(7));
    a.SetHasNoColor(1);
    b.SetHasNoColor(1);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(rgbRed == static_cast<uint16_t>(2));

    COLOR_VALUE value = {COLOR_VALUE_FLAGS_SYSTEMCOLOR, 1, 2, 3, 9};
    KVColor system(value);
    EXPECT_EQ(0, system.GetColorValue().Component4);
    EXPECT_EQ(1, system.GetUseSystemDefaultColor());
    EXPECT_TRUE(system == KVColor(value));
}

} // namespace
