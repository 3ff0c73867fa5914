// What panels reserve on each monitor, in root coordinates: struts stated from the root's edges,
// dock windows without struts, and the work area, over monitor layouts with neighbours above,
// to the left of and offset from the primary.
#include "platform/x11/panels.h"

#include <gtest/gtest.h>

#include <ostream>

namespace x11 {

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << '[' << b.left << ',' << b.top << " – " << b.right << ',' << b.bottom << ']';
}

}  // namespace x11

namespace {

using x11::Box;

struct Layout {
    int64_t rootWidth, rootHeight;
    std::vector<Box> monitors;  // primary first
};

// Root 1920×1980: the primary below, a 1600×900 monitor above it and 160 px in.
const Layout above{1920, 1980, {{0, 900, 1920, 1980}, {160, 0, 1760, 900}}};
// Root 3200×1080: a 1280×1024 monitor left of the primary, their tops aligned.
const Layout leftOf{3200, 1080, {{1280, 0, 3200, 1080}, {0, 0, 1280, 1024}}};
// Root 3200×1224: the primary 144 px down, a taller monitor right of it.
const Layout offset{3200, 1224, {{0, 144, 1920, 1224}, {1920, 0, 3200, 1224}}};
const Layout single{1920, 1080, {{0, 0, 1920, 1080}}};

struct Case {
    const char* name;
    const Layout& layout;
    std::vector<std::vector<uint32_t>> struts;  // _NET_WM_STRUT_PARTIAL (12) or _NET_WM_STRUT (4) values
    std::vector<Box> docks;                     // dock windows without struts
    std::optional<Box> workArea;
    std::vector<Box> usable;
};

std::vector<Box> usableOf(const Case& c)
{
    std::vector<x11::Reservation> bands;
    for (const auto& strut : c.struts) {
        const auto more = x11::strutBands(strut, c.layout.rootWidth, c.layout.rootHeight);
        bands.insert(bands.end(), more.begin(), more.end());
    }
    for (const Box& dock : c.docks) {
        const auto more = x11::dockBands(dock, c.layout.monitors);
        bands.insert(bands.end(), more.begin(), more.end());
    }
    return x11::usableAreas(c.layout.monitors, bands, c.workArea);
}

}  // namespace

TEST(Panels, EachStrutReducesOnlyTheMonitorItsInnerEdgeLiesIn)
{
    const Case cases[] = {
        // tint2 with a panel per monitor: the upper one's bottom strut reaches from the root's
        // bottom across the whole primary up to the upper monitor's bottom edge.
        {"above: the upper panel", above, {{0, 0, 0, 1110, 0, 0, 0, 0, 0, 0, 160, 1759}}, {}, {},
         {{0, 900, 1920, 1980}, {160, 0, 1760, 870}}},
        {"above: both panels", above,
         {{0, 0, 0, 1110, 0, 0, 0, 0, 0, 0, 160, 1759}, {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919}}, {}, {},
         {{0, 900, 1920, 1950}, {160, 0, 1760, 870}}},
        {"above: a top panel on the upper monitor and one on the primary's top edge", above,
         {{0, 0, 24, 0, 0, 0, 0, 0, 160, 1759, 0, 0}, {0, 0, 930, 0, 0, 0, 0, 0, 0, 1919, 0, 0}}, {}, {},
         {{0, 930, 1920, 1980}, {160, 24, 1760, 900}}},
        {"left: bottom panels of different heights", leftOf,
         {{0, 0, 0, 86, 0, 0, 0, 0, 0, 0, 0, 1279}, {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1280, 3199}}, {}, {},
         {{1280, 0, 3200, 1050}, {0, 0, 1280, 994}}},
        {"left: a vertical panel on the primary's left edge passes over the left monitor", leftOf,
         {{1320, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}}, {}, {}, {{1320, 0, 3200, 1080}, {0, 0, 1280, 1024}}},
        {"left: a vertical panel on the left monitor's left edge", leftOf,
         {{48, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0}}, {}, {}, {{1280, 0, 3200, 1080}, {48, 0, 1280, 1024}}},
        {"offset: plain struts along the whole root", offset, {{0, 0, 30, 0}, {0, 0, 0, 40}}, {}, {},
         {{0, 144, 1920, 1184}, {1920, 30, 3200, 1184}}},
        {"offset: a right panel on the second monitor", offset,
         {{0, 50, 0, 0, 0, 0, 0, 1223, 0, 0, 0, 0}}, {}, {}, {{0, 144, 1920, 1224}, {1920, 0, 3150, 1224}}},
        {"offset: a span that misses the monitor", offset, {{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1920, 3199}}, {}, {},
         {{0, 144, 1920, 1224}, {1920, 0, 3200, 1184}}},
        {"zero thicknesses and short properties reserve nothing", offset,
         {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {30, 30}}, {}, {},
         {{0, 144, 1920, 1224}, {1920, 0, 3200, 1224}}},
        {"a panel leaving almost nothing", single, {{0, 0, 0, 1040, 0, 0, 0, 0, 0, 0, 0, 1919}}, {}, {},
         {{0, 0, 1920, 40}}},
        {"overlapping panels on one edge: the thickest counts", single,
         {{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919}, {0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 99}}, {}, {},
         {{0, 0, 1920, 1030}}},
    };
    for (const Case& c : cases) EXPECT_EQ(usableOf(c), c.usable) << c.name;
}

TEST(Panels, DocksWithoutStrutsReserveTheEdgeTheyLieAgainst)
{
    const Case cases[] = {
        // jwm's tray: a dock window along the bottom, no strut.
        {"single: a tray at the bottom", single, {}, {{0, 1055, 1920, 1080}}, {}, {{0, 0, 1920, 1055}}},
        {"above: a tray at the primary's bottom", above, {}, {{0, 1955, 1920, 1980}}, {},
         {{0, 900, 1920, 1955}, {160, 0, 1760, 900}}},
        {"above: a tray at the upper monitor's bottom", above, {}, {{160, 875, 1760, 900}}, {},
         {{0, 900, 1920, 1980}, {160, 0, 1760, 875}}},
        {"above: a tray at the primary's top", above, {}, {{0, 900, 1920, 925}}, {},
         {{0, 925, 1920, 1980}, {160, 0, 1760, 900}}},
        {"left: a vertical dock on the left monitor's left edge", leftOf, {}, {{0, 100, 48, 900}}, {},
         {{1280, 0, 3200, 1080}, {48, 0, 1280, 1024}}},
        {"left: a vertical dock on the primary's right edge", leftOf, {}, {{3152, 0, 3200, 600}}, {},
         {{1280, 0, 3152, 1080}, {0, 0, 1280, 1024}}},
        {"left: one tray across both tops", leftOf, {}, {{0, 0, 3200, 20}}, {},
         {{1280, 20, 3200, 1080}, {0, 20, 1280, 1024}}},
        {"a dock against no edge reserves nothing", single, {}, {{500, 500, 600, 530}}, {},
         {{0, 0, 1920, 1080}}},
        {"a horizontal dock at the left edge reserves nothing", single, {}, {{0, 500, 300, 530}}, {},
         {{0, 0, 1920, 1080}}},
    };
    for (const Case& c : cases) EXPECT_EQ(usableOf(c), c.usable) << c.name;
}

TEST(Panels, TheWorkAreaCountsWithOneMonitorOnly)
{
    const Box taskbar{0, 0, 1920, 1054};
    EXPECT_EQ(usableOf({"one", single, {}, {}, taskbar, {}}), std::vector<Box>{taskbar});
    // With a strut as well, the smaller of the two on each edge.
    EXPECT_EQ(usableOf({"strut", single, {{0, 0, 40, 0}}, {}, taskbar, {}}), std::vector<Box>({{0, 40, 1920, 1054}}));
    // One box for the whole root: with two monitors it would cut into the primary.
    EXPECT_EQ(usableOf({"two", above, {}, {}, Box{160, 0, 1760, 1980}, {}}), above.monitors);
}
