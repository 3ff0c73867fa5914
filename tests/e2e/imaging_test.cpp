// Images on a real desktop: captures and icons decoded and compared with what the probe painted
// and published.
#include "pictures.h"
#include "rig.h"

#include <png.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using pictures::decodeJpeg;
using pictures::Picture;
using pictures::unbase64;

// Decodes in libpng's two stages: the first reads the header, the second converts the pixels into
// a buffer sized from it. A failure in either gives a default Picture rather than a test failure,
// so callers must check the size before they read pixels.
Picture decodePng(const std::string& base64)
{
    const std::string bytes = unbase64(base64);
    png_image image{};
    // libpng refuses an image structure whose version is not set, so this has to come before the
    // read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    // Beginning the read fills in the file's own format; overwriting it asks for conversion to
    // four bytes per pixel. It must precede PNG_IMAGE_SIZE, which computes from this field: 48x48
    // gives 9216 bytes.
    image.format = PNG_FORMAT_RGBA;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                    std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    // No background is needed because alpha is kept, and a row stride of 0 means tightly packed
    // rows, matching the buffer's size.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return {};
    return picture;
}

struct Colour {
    int r, g, b;
};

// What the probe paints in its client area (see deskhand-probe --pattern): red, green, blue and
// white quadrants over the top four fifths, a grey ramp from black to white below.
Colour patternAt(double x, double y, double width, double height)
{
    // For a client 300 high the ramp starts at y = 240. Dividing by width - 1 lets the last column
    // reach full white: at width 400, x = 200 gives 255 * 200 / 399, cut to 127.
    if (y >= height * 0.8) {
        const int grey = static_cast<int>(255 * x / (width - 1));
        return {grey, grey, grey};
    }
    // The split at 0.4 is half of the top four fifths, so the quadrants are equally high: 0 to 120
    // and 120 to 240 for a height of 300.
    const bool right = x >= width / 2, bottom = y >= height * 0.4;
    if (!right && !bottom) return {255, 0, 0};
    if (right && !bottom) return {0, 255, 0};
    if (!right) return {0, 0, 255};
    return {255, 255, 255};
}

// The frame around the probe's client area (openbox's theme on the rig).
constexpr int frameLeft = 1, frameTop = 20;

// Checks the pattern where it is flat (away from edges) in a capture of the probe's frame;
// returns how many samples were off by more than JPEG's tolerance.
int patternMismatches(const Picture& picture, int clientWidth, int clientHeight, int frameWidth)
{
    // One factor serves both axes, since a capture keeps the frame's proportions up to rounding;
    // 201 pixels of a 402-pixel frame give 0.5.
    const double scale = static_cast<double>(picture.width) / frameWidth;
    int off = 0;
    // Fractions of the client area, not of the frame. The first four are the quadrants' centres;
    // the last three run along the middle of the grey ramp, where a 400-pixel client expects 25,
    // 127 and 230.
    const double samples[][2] = {{0.25, 0.2}, {0.75, 0.2}, {0.25, 0.6}, {0.75, 0.6}, {0.1, 0.9}, {0.5, 0.9}, {0.9, 0.9}};
    for (const auto& s : samples) {
        const double cx = s[0] * clientWidth, cy = s[1] * clientHeight;
        const Colour expected = patternAt(cx, cy, clientWidth, clientHeight);
        // The frame offset is added before scaling, because the capture includes the decoration.
        // In a 300-pixel capture the sample (0.75, 0.2) is client point (300, 60), frame point
        // (301, 80) and so pixel (224, 59).
        const int px = static_cast<int>((cx + frameLeft) * scale), py = static_cast<int>((cy + frameTop) * scale);
        const uint8_t* p = picture.at(std::min(px, picture.width - 1), std::min(py, picture.height - 1));
        // The limit applies to each channel separately, wide enough for JPEG's loss and for
        // scaling, yet far below the 255 that separates one quadrant's colour from another's.
        if (std::abs(p[0] - expected.r) > 40 || std::abs(p[1] - expected.g) > 40 || std::abs(p[2] - expected.b) > 40) {
            ++off;
            // This failure is not fatal, so the remaining samples are still checked and one run
            // shows the whole pattern of errors; the caller's comparison with 0 then adds which
            // case it was.
            ADD_FAILURE() << "at " << s[0] << "," << s[1] << " of the client (" << px << "," << py << " in "
                          << picture.width << "x" << picture.height << "): " << int(p[0]) << "," << int(p[1]) << ","
                          << int(p[2]) << " where " << expected.r << "," << expected.g << "," << expected.b
                          << " was painted";
        }
    }
    return off;
}

// The probe's 48-pixel icon (see deskhand-probe --icon), as R, G, B, A: a half-transparent red
// quadrant at the top left, then green, blue and white.
std::vector<int> probeIconAt(int x, int y)
{
    const bool right = x >= 24, bottom = y >= 24;
    if (!right && !bottom) return {255, 0, 0, 128};
    if (right && !bottom) return {0, 255, 0, 255};
    if (!right) return {0, 0, 255, 255};
    return {255, 255, 255, 255};
}

// The id goes out as a JSON string and maxWidth as a number. The agent refuses a numeric id, as
// the failure tests below check.
std::string captureLine(uint32_t window, int64_t maxWidth)
{
    return R"({"op":"capture","id":")" + std::to_string(window) + R"(","maxWidth":)" + std::to_string(maxWidth) + "}";
}

// The probe's frame as "windows" reports it.
std::pair<int64_t, int64_t> listedSize(rig::Agent& agent, uint32_t window)
{
    const rig::Json list = agent.requestJson(R"({"op":"windows"})")["windows"];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]["id"].str() == std::to_string(window)) return {list[i]["w"].integer(), list[i]["h"].integer()};
    // An exception ends the test as failed, which suits a helper that returns a value and so
    // cannot use the ASSERT macros.
    throw std::runtime_error("the probe is not listed");
}

// The frame's top-left corner in root coordinates.
std::pair<int, int> framePosition(const rig::RigDisplay& display, uint32_t window)
{
    // xwininfo reports the client window's corner, so the frame's left border and title bar are
    // subtracted to get the corner a capture starts from.
    const std::string info = rig::tool(display, {"xwininfo", "-id", std::to_string(window)});
    const auto number = [&](const std::string& label) {
        const size_t at = info.find(label);
        if (at == std::string::npos) throw std::runtime_error("xwininfo says no " + label);
        return std::atoi(info.c_str() + at + label.size());
    };
    return {number("Absolute upper-left X:") - frameLeft, number("Absolute upper-left Y:") - frameTop};
}

}  // namespace

TEST(Capture, ScalesTheWholeFrameWithItsPattern)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "pattern", .size = "400x300", .position = "100,100", .pattern = true});
    rig::Agent agent(display);
    const auto [frameWidth, frameHeight] = listedSize(agent, probe.window());
    // The 400x300 client plus one pixel on each side, 20 above and 5 below. The cases and the
    // pattern checks that follow are worked out from this frame, so another size stops the test
    // here.
    ASSERT_EQ(frameWidth, 402);
    ASSERT_EQ(frameHeight, 325);
    // Captures include the pointer when it is over the window, so it is parked far from the probe,
    // where it cannot cover a sample.
    rig::tool(display, {"xdotool", "mousemove", "1900", "1060"});

    // A limit above the frame's width does not enlarge. Heights are cut, not rounded: 325 * 300 /
    // 402 = 242.5 gives 242, and 201 gives 162. Zero and negative limits still yield one pixel.
    struct Case {
        int64_t maxWidth, width, height;
    } cases[] = {{1280, 402, 325}, {402, 402, 325}, {300, 300, 242}, {201, 201, 162}, {0, 1, 1}, {-40, 1, 1}};
    for (const Case& c : cases) {
        const rig::Json reply = agent.requestJson(captureLine(probe.window(), c.maxWidth));
        ASSERT_EQ(reply.keys(), (std::vector<std::string>{"jpg", "w", "h", "ok"})) << c.maxWidth;
        EXPECT_EQ(reply["w"].integer(), c.width) << c.maxWidth;
        EXPECT_EQ(reply["h"].integer(), c.height) << c.maxWidth;
        const Picture picture = decodeJpeg(reply["jpg"].str());
        EXPECT_EQ(picture.width, c.width) << c.maxWidth;
        EXPECT_EQ(picture.height, c.height) << c.maxWidth;
        // A one-pixel image has no quadrants to sample, so just its size is checked.
        if (c.width >= 200) {
            EXPECT_EQ(patternMismatches(picture, 400, 300, 402), 0) << c.maxWidth;
        }
    }
    // The title bar is in the image: the window manager's decoration above the probe's red.
    const Picture full = decodeJpeg(agent.requestJson(captureLine(probe.window(), 1280))["jpg"].str());
    // Row 10 is inside the 20-pixel title bar of the unscaled capture. The sum measures the
    // distance from pure red, which would score 0 if the image began at the client area.
    const uint8_t* title = full.at(100, 10);
    EXPECT_GT(std::abs(title[0] - 255) + title[1] + title[2], 100);
}

TEST(Capture, ShowsTheWindowsOwnContentWhereCoveredOrPastTheScreenEdge)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    rig::Probe covered(display, {.title = "covered", .size = "400x300", .position = "100,100", .pattern = true});
    // A plain window over the right half, mapped later and so on top.
    rig::Probe cover(display, {.title = "cover", .size = "300x400", .position = "300,60"});
    rig::tool(display, {"xdotool", "mousemove", "1900", "1060"});
    // The cover is above the probe in the window manager's stacking order (listed bottom first).
    const std::string stacking = rig::tool(display, {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    // Writes an id as xprop prints it, in lower-case hexadecimal without padding, so that it can
    // be searched for in the property's text.
    const auto hex = [](uint32_t window) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", window);
        return std::string(text);
    };
    ASSERT_NE(stacking.find(hex(covered.window())), std::string::npos) << stacking;
    // The list runs from bottom to top, so a later position in the text means higher in the stack.
    // Without this order the probe would not be covered and the captures below would prove
    // nothing.
    EXPECT_GT(stacking.find(hex(cover.window())), stacking.find(hex(covered.window()))) << stacking;
    // 402 takes the frame unscaled and 250 scales it down. The samples in the right half lie under
    // the cover, so pixels copied from the screen would not match.
    for (int64_t maxWidth : {402, 250}) {
        const rig::Json reply = agent.requestJson(captureLine(covered.window(), maxWidth));
        ASSERT_TRUE(reply["ok"].boolean());
        EXPECT_EQ(patternMismatches(decodeJpeg(reply["jpg"].str()), 400, 300, 402), 0) << maxWidth;
    }

    // Placed 250 pixels from the right edge, the 402-pixel frame has about 152 pixels off the
    // screen, including the samples at three quarters and nine tenths of the width.
    rig::Probe edge(display, {.title = "edge", .size = "400x300", .position = std::to_string(display.width() - 250) + ",500",
                              .pattern = true});
    ASSERT_TRUE(rig::waitUntil([&] { return framePosition(display, edge.window()).first + 402 > display.width(); }))
        << "the window manager kept the probe on the screen";
    for (int64_t maxWidth : {402, 250}) {
        const rig::Json reply = agent.requestJson(captureLine(edge.window(), maxWidth));
        ASSERT_TRUE(reply["ok"].boolean());
        const Picture picture = decodeJpeg(reply["jpg"].str());
        // The size rule in double precision: 402 × (250 / 402) falls just below 250.
        EXPECT_EQ(picture.width, static_cast<int>(402.0 * (static_cast<double>(maxWidth) / 402.0)));
        EXPECT_EQ(patternMismatches(picture, 400, 300, 402), 0) << maxWidth;
    }
}

TEST(Capture, DrawsThePointerWhenItRestsOverTheWindow)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "pointer", .size = "400x300", .position = "100,100", .pattern = true});
    rig::Agent agent(display);
    const auto [x, y] = framePosition(display, probe.window());
    // The middle of the white quadrant, in root and in frame coordinates.
    const int inX = frameLeft + 300, inY = frameTop + 180;
    // Capturing at 402 keeps the scale at 1, so frame coordinates index the picture directly. Of
    // the 17x17 pixels around the spot it counts those whose channels average below 128; the white
    // painted there sums to about 765.
    const auto darkNearPointer = [&] {
        const Picture picture = decodeJpeg(agent.requestJson(captureLine(probe.window(), 402))["jpg"].str());
        int dark = 0;
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx) {
                const uint8_t* p = picture.at(inX + dx, inY + dy);
                if (p[0] + p[1] + p[2] < 3 * 128) ++dark;
            }
        return dark;
    };
    rig::tool(display, {"xdotool", "mousemove", std::to_string(x + inX), std::to_string(y + inY)});
    EXPECT_GT(darkNearPointer(), 5);
    rig::tool(display, {"xdotool", "mousemove", "1900", "1060"});
    // The same spot without the pointer has no dark pixel, which shows that those counted before
    // came from the pointer and not from the pattern.
    EXPECT_EQ(darkNearPointer(), 0);
}

TEST(Capture, FailsForWindowsItCannotShow)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "gone", .size = "400x300"});
    rig::Agent agent(display);
    const std::string id = std::to_string(probe.window());
    EXPECT_EQ(agent.request(R"({"op":"capture","id":)" + id + "}"), R"({"ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"capture","id":"1"})"), R"({"ok":false})");
    rig::tool(display, {"xdotool", "windowminimize", id});
    // Minimising is carried out by the window manager in its own time, so the capture is repeated
    // until it fails.
    ASSERT_TRUE(rig::waitUntil([&] { return agent.request(R"({"op":"capture","id":")" + id + R"("})") == R"({"ok":false})"; }));
}

TEST(WindowIcon, GivesThePublishedIconAtTheAskedSize)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "icon", .size = "300x200", .icon = true});
    rig::Probe plain(display, {.title = "no icon", .size = "300x200"});
    rig::Program xlogo(display, {"xlogo", "-geometry", "200x200+600+100"});
    rig::Agent agent(display);
    const std::string id = std::to_string(probe.window());
    const auto icon = [&](const std::string& window, int size) {
        const rig::Json reply = agent.requestJson(R"({"op":"windowIcon","id":")" + window + R"(","size":)" +
                                                  std::to_string(size) + "}");
        EXPECT_EQ(reply.keys(), (std::vector<std::string>{"png", "ok"})) << window << " at " << size;
        const Picture picture = decodePng(reply["png"].str());
        EXPECT_EQ(picture.width, size);
        EXPECT_EQ(picture.height, size);
        return picture;
    };

    // The 48-pixel image at its own size: exactly what the probe published (see --icon).
    const Picture exact = icon(id, 48);
    // Fatal, unlike the size checks in the lambda, because the loop below would read outside a
    // smaller picture.
    ASSERT_EQ(exact.width, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const uint8_t* p = exact.at(x, y);
            // PNG is lossless and nothing is scaled at this size, so equality is exact, the
            // half-transparent alpha of 128 included.
            ASSERT_EQ(std::vector<int>(p, p + 4), probeIconAt(x, y)) << x << "," << y;
        }
    // The 16-pixel image serves 16; larger sizes come from the 48-pixel one, alpha kept.
    const Picture small = icon(id, 16);
    // Opaque yellow occurs nowhere in the 48-pixel icon, whose matching point (24, 24) is white,
    // so this tells which published image was used.
    EXPECT_EQ(std::vector<int>(small.at(8, 8), small.at(8, 8) + 4), (std::vector<int>{255, 255, 0, 255}));
    for (int size : {24, 100}) {
        const Picture scaled = icon(id, size);
        // The quarter points are quadrant centres, away from edges blurred by scaling: (6, 6) at
        // size 24, (25, 25) at 100. Red near 255 beside alpha near 128 also shows that the colour
        // is not premultiplied.
        const uint8_t* topLeft = scaled.at(size / 4, size / 4);
        EXPECT_NEAR(topLeft[0], 255, 4);
        EXPECT_NEAR(topLeft[3], 128, 4);
        EXPECT_NEAR(scaled.at(size * 3 / 4, size / 4)[1], 255, 4);
    }

    // No _NET_WM_ICON: xlogo's WM_HINTS pixmap, and the theme's application icon for the plain probe.
    std::string xlogoId;
    ASSERT_TRUE(rig::waitUntil([&] {
        xlogoId = rig::runTool(display, {"xdotool", "search", "--class", "xlogo"}).out;
        return !xlogoId.empty();
    }));
    // The search prints one id per line and may find several windows; the first is used.
    xlogoId = xlogoId.substr(0, xlogoId.find('\n'));
    ASSERT_TRUE(rig::waitUntil([&] { return agent.request(R"({"op":"windowIcon","id":")" + xlogoId + R"("})") != R"({"ok":false})"; }));
    const Picture logo = icon(xlogoId, 64);
    const Picture generic = icon(std::to_string(plain.window()), 64);
    // A difference from the plain probe's icon at the same size shows that xlogo did not just get
    // the generic one.
    EXPECT_NE(logo.rgba, generic.rgba);
    xlogo.stop();

    EXPECT_EQ(agent.request(R"({"op":"windowIcon","id":)" + id + "}"), R"({"ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"windowIcon","id":")" + id + R"(","size":0})"), R"({"ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"windowIcon","id":")" + id + R"(","size":5000})"), R"({"ok":false})");
}

TEST(FileIcon, GivesEachKindOfFileItsOwnIcon)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    const std::string dir = display.dir() + "/files";
    std::filesystem::create_directories(dir + "/folder");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // agent is asked about it.
    std::ofstream(dir + "/notes.txt") << "some notes\n";
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = image.height = 2;
        image.format = PNG_FORMAT_RGBA;
        const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        ASSERT_TRUE(png_image_write_to_file(&image, (dir + "/picture.png").c_str(), 0, pixels, 0, nullptr));
    }

    std::vector<std::vector<uint8_t>> icons;
    for (const char* name : {"/folder", "/notes.txt", "/picture.png"}) {
        for (int size : {64, 32}) {
            const rig::Json reply = agent.requestJson(R"({"op":"fileIcon","path":")" + dir + name + R"(","size":)" +
                                                      std::to_string(size) + "}");
            ASSERT_EQ(reply.keys(), (std::vector<std::string>{"png", "ok"})) << name;
            const Picture picture = decodePng(reply["png"].str());
            EXPECT_EQ(picture.width, size) << name;
            EXPECT_EQ(picture.height, size) << name;
            // Keeping one size per file leaves icons in the order folder, text, picture, and makes
            // the comparisons below about content rather than dimensions.
            if (size == 64) icons.push_back(picture.rgba);
        }
    }
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[0], icons[2]);
    EXPECT_NE(icons[1], icons[2]);

    // A missing file, an empty path, a number, no path at all, and a path with an escaped NUL. Cut
    // at the NUL, the last would name the existing notes.txt, so an icon in reply would reveal the
    // truncation.
    for (const std::string& line : {R"({"op":"fileIcon","path":")" + dir + R"(/missing"})",
                                    std::string(R"({"op":"fileIcon","path":""})"), std::string(R"({"op":"fileIcon","path":42})"),
                                    std::string(R"({"op":"fileIcon"})"),
                                    R"({"op":"fileIcon","path":")" + dir + R"(/notes.txt\u0000.png"})"})
        EXPECT_EQ(agent.request(line), R"({"ok":false})") << line;
    EXPECT_EQ(agent.finish().stderrText, "");
}
