// Real programs of the common toolkits on the window managers people use: every reply about a
// window is judged against what the X server and a screenshot of the root window show.
//
// The visible window is the client area plus the window manager's frame extents, less the
// client's own invisible shadow margins (_GTK_FRAME_EXTENTS); the tests read those from the
// server with xwininfo and xprop, and grab the root window's pixels themselves.
#include "pictures.h"
#include "rig.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using rig::Json;
using rig::milliseconds;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
    bool inside(const Box& area) const
    {
        return x >= area.x && y >= area.y && x + width <= area.x + area.width && y + height <= area.y + area.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.width << 'x' << b.height << '+' << b.x << '+' << b.y;
}

int field(const std::string& text, const std::string& label)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(:\s*(-?\d+))")))
        throw std::runtime_error("no " + label + " in:\n" + text);
    return std::stoi(match[1]);
}

// The numbers xprop prints for a property (after "=" or "#"); empty when it is not set.
std::vector<long> values(const std::string& text)
{
    std::vector<long> result;
    const auto at = text.find_first_of("=#");
    if (at == std::string::npos) return result;
    std::istringstream in(std::regex_replace(text.substr(at + 1), std::regex(","), " "));
    for (std::string word; in >> word;) result.push_back(std::stol(word, nullptr, 0));
    return result;
}

std::vector<long> property(const rig::RigDisplay& display, uint32_t window, const std::string& name)
{
    return values(rig::runTool(display, {"xprop", "-id", std::to_string(window), name}).out);
}

std::vector<long> rootProperty(const rig::RigDisplay& display, const std::string& name)
{
    return values(rig::runTool(display, {"xprop", "-root", name}).out);
}

// The visible window in root coordinates, from the server's own answers.
Box visibleWindow(const rig::RigDisplay& display, uint32_t window)
{
    const std::string info = rig::tool(display, {"xwininfo", "-id", std::to_string(window)});
    auto extents = property(display, window, "_NET_FRAME_EXTENTS");
    auto margins = property(display, window, "_GTK_FRAME_EXTENTS");
    if (extents.size() != 4) extents = {0, 0, 0, 0};
    if (margins.size() != 4) margins = {0, 0, 0, 0};
    // xwininfo gives the corner outside the border and the size inside it.
    const int border = field(info, "Border width");
    const int left = int(extents[0] - margins[0]), right = int(extents[1] - margins[1]);
    const int top = int(extents[2] - margins[2]), bottom = int(extents[3] - margins[3]);
    return {field(info, "Absolute upper-left X") - left, field(info, "Absolute upper-left Y") - top,
            field(info, "Width") + 2 * border + left + right, field(info, "Height") + 2 * border + top + bottom};
}

// Where windows may go: the work area when the window manager publishes one, else the screen.
Box usableArea(const rig::RigDisplay& display)
{
    const auto area = rootProperty(display, "_NET_WORKAREA");
    const auto desktop = rootProperty(display, "_NET_CURRENT_DESKTOP");
    const size_t at = desktop.empty() ? 0 : size_t(desktop.front()) * 4;
    if (area.size() >= at + 4) return {int(area[at]), int(area[at + 1]), int(area[at + 2]), int(area[at + 3])};
    return {0, 0, display.width(), display.height()};
}

bool viewable(const rig::RigDisplay& display, uint32_t window)
{
    return rig::runTool(display, {"xwininfo", "-id", std::to_string(window)}).out.find("IsViewable") !=
           std::string::npos;
}

// A program on the rig's desktop (its environment: the rig's bus, home and XDG directories),
// logging into the rig's directory, in a process group of its own so that helpers it starts end
// with it.
rig::Program desktopProgram(const rig::RigDisplay& display, const std::vector<std::string>& argv,
                            const std::vector<std::string>& extraEnv = {})
{
    return rig::Program(display, argv, {.env = extraEnv, .desktopSession = true, .log = true, .ownGroup = true});
}

// The shown top-level window of a class: the managed one when a window manager runs.
std::optional<uint32_t> windowOfClass(const rig::RigDisplay& display, const std::string& windowClass)
{
    const auto found = rig::runTool(display, {"xdotool", "search", "--onlyvisible", "--class", "^" + windowClass + "$"});
    const auto managed = rootProperty(display, "_NET_CLIENT_LIST");
    std::istringstream in(found.out);
    for (std::string line; std::getline(in, line);) {
        const auto window = uint32_t(std::stoul(line));
        const bool ours = managed.empty() || std::find(managed.begin(), managed.end(), long(window)) != managed.end();
        if (ours && viewable(display, window)) return window;
    }
    return std::nullopt;
}

uint32_t waitForWindow(const rig::RigDisplay& display, const std::string& windowClass)
{
    std::optional<uint32_t> window;
    if (!rig::waitUntil([&] { return (window = windowOfClass(display, windowClass)).has_value(); }, milliseconds(60000)))
        throw std::runtime_error("no window of class " + windowClass + " came up");
    // Programs draw after they map: wait until the visible window holds still.
    Box last{};
    rig::waitUntil(
        [&] {
            const Box now = visibleWindow(display, *window);
            const bool still = now == last;
            last = now;
            std::this_thread::sleep_for(milliseconds(150));
            return still;
        },
        milliseconds(5000));
    return *window;
}

std::string idLine(const char* op, uint32_t window)
{
    return std::string(R"({"op":")") + op + R"(","id":")" + std::to_string(window) + R"("})";
}

std::optional<Json> entryOf(rig::Agent& agent, uint32_t window)
{
    const Json list = agent.requestJson(R"({"op":"windows"})")["windows"];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]["id"].str() == std::to_string(window)) return list[i];
    return std::nullopt;
}

uint32_t firstListed(rig::Agent& agent)
{
    const Json list = agent.requestJson(R"({"op":"windows"})")["windows"];
    return list.size() ? uint32_t(std::stoul(list[0]["id"].str())) : 0;
}

using pictures::decodeJpeg;
using pictures::Picture;

// The screen as a person sees it: the root window's pixels in a rectangle (clipped to the screen;
// what lies past it stays black), read over a connection of the test's own.
Picture screenshot(const rig::RigDisplay& display, const Box& box)
{
    Picture pixels{box.width, box.height, std::vector<uint8_t>(size_t(box.width) * box.height * 4)};
    xcb_connection_t* c = xcb_connect(display.display().c_str(), nullptr);
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) throw std::runtime_error("cannot connect to " + display.display());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int left = std::max(box.x, 0), top = std::max(box.y, 0);
    const int right = std::min(box.x + box.width, int(screen->width_in_pixels));
    const int bottom = std::min(box.y + box.height, int(screen->height_in_pixels));
    if (right <= left || bottom <= top) return pixels;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(left), int16_t(top), uint16_t(right - left),
                      uint16_t(bottom - top), ~0u),
        nullptr);
    if (!image) throw std::runtime_error("GetImage of the root failed");
    const uint8_t* bgrx = xcb_get_image_data(image);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint8_t* from = bgrx + (size_t(y - top) * (right - left) + (x - left)) * 4;
            uint8_t* to = &pixels.rgba[(size_t(y - box.y) * box.width + (x - box.x)) * 4];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    std::free(image);
    return pixels;
}

// Over the colour channels; alpha is opaque in both.
double psnr(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 0;
    double sum = 0;
    size_t samples = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        sum += std::pow(double(a.rgba[i]) - double(b.rgba[i]), 2);
        ++samples;
    }
    const double mse = sum / double(samples);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::pair<int, int> pointer(const rig::RigDisplay& display)
{
    const std::string out = rig::tool(display, {"xdotool", "getmouselocation"});
    return {field(out, "x"), field(out, "y")};
}

// Whether the input focus is in the window (the focus may sit on a child of it).
bool focused(const rig::RigDisplay& display, uint32_t window)
{
    const auto active = rootProperty(display, "_NET_ACTIVE_WINDOW");
    if (!active.empty() && uint32_t(active.front()) == window) return true;
    const auto focus = rig::runTool(display, {"xdotool", "getwindowfocus", "-f"});
    return focus.status == 0 && !focus.out.empty() && uint32_t(std::stoul(focus.out)) == window;
}

struct App {
    const char* name;
    std::vector<std::string> argv;
    const char* windowClass;
    // gnome-calculator grows by a few pixels on any resize by itself, and without shadows it
    // will not shrink back to its first height.
    int growth = 0;
};

const App apps[] = {
    {"xterm", {"xterm", "-T", "Привет", "-geometry", "80x24+120+90"}, "XTerm", 0},
    {"gtk3", {"gedit", "--standalone"}, "gedit", 0},
    {"gtk4", {"gnome-calculator"}, "gnome-calculator", 40},
    {"qt", {"qterminal"}, "qterminal", 0},
};

const char* const windowManagers[] = {"openbox", "mutter", "xfwm4", "icewm", "i3", "fluxbox", "metacity", "marco", "awesome"};

bool near(const Box& got, const Box& want, int growth)
{
    return got.x == want.x && got.y == want.y && got.width >= want.width && got.width <= want.width + growth &&
           got.height >= want.height && got.height <= want.height + growth;
}

class Desktop : public testing::TestWithParam<std::tuple<const char*, App>> {};

}  // namespace

TEST_P(Desktop, EveryReplyMatchesTheServerAndTheScreen)
{
    const auto& [wm, app] = GetParam();
    rig::RigDisplay display({.wm = wm});
    rig::Program program = desktopProgram(display, app.argv, {"LANG=C.UTF-8"});
    const uint32_t window = waitForWindow(display, app.windowClass);
    rig::Agent agent(display);
    const Box area = usableArea(display);

    // Listed at the visible window's size; a title in COMPOUND_TEXT comes as UTF-8. A loaded
    // machine can leave gnome-calculator growing after it first held still, so the listing is
    // compared with the server's answers on either side of it until the window stops changing.
    std::optional<Json> entry;
    Box seen{};
    rig::waitUntil(
        [&] {
            const Box first = visibleWindow(display, window);
            entry = entryOf(agent, window);
            seen = visibleWindow(display, window);
            return entry && first == seen && (*entry)["w"].integer() == seen.width &&
                   (*entry)["h"].integer() == seen.height;
        },
        milliseconds(5000));
    ASSERT_TRUE(entry) << agent.request(R"({"op":"windows"})");
    EXPECT_EQ((*entry)["w"].integer(), seen.width);
    EXPECT_EQ((*entry)["h"].integer(), seen.height);
    if (app.argv.front() == "xterm") {
        EXPECT_EQ((*entry)["title"].str(), "Привет");
    }

    // Activated: focused, and first in the list.
    EXPECT_EQ(agent.request(idLine("activate", window)), R"({"ok":true})");
    EXPECT_TRUE(rig::waitUntil([&] { return focused(display, window); }, milliseconds(2000)));
    EXPECT_EQ(firstListed(agent), window);

    // The capture is the visible window as the screen shows it, neither squeezed nor shifted.
    // The pointer stays off the window (drawn in the capture, not on the root's pixels).
    seen = visibleWindow(display, window);
    rig::tool(display, {"xdotool", "mousemove", std::to_string(seen.x + seen.width + 20), std::to_string(display.height() - 1)});
    if (seen.inside({0, 0, display.width(), display.height()})) {
        // A compositing window manager paints the screen on its own time, and some clients
        // (gnome-calculator) still grow by themselves after the activation: the window is
        // measured again and the two are compared until they agree, for some seconds at most (a
        // compositor on a busy machine can be seconds behind).
        double quality = 0;
        Picture captured;
        rig::waitUntil(
            [&] {
                seen = visibleWindow(display, window);
                const Json shot = agent.requestJson(R"({"op":"capture","quality":95,"maxWidth":4000,"id":")" +
                                                    std::to_string(window) + R"("})");
                captured = decodeJpeg(shot["jpg"].str());
                if (captured.width != seen.width || captured.height != seen.height) return false;
                quality = psnr(captured, screenshot(display, seen));
                return quality > 30.0;
            },
            milliseconds(10000));
        EXPECT_EQ(captured.width, seen.width);
        EXPECT_EQ(captured.height, seen.height);
        EXPECT_GT(quality, 30.0);
    }

    // cursorTo 0,0 is the visible window's top-left pixel.
    EXPECT_EQ(agent.request(R"({"op":"cursorTo","x":0,"y":0,"id":")" + std::to_string(window) + R"("})"),
              R"({"ok":true})");
    EXPECT_EQ(pointer(display), std::make_pair(seen.x, seen.y));

    // Fitted inside the usable area, or refused and left where it was; restored exactly.
    const Box before = visibleWindow(display, window);
    const std::string fitted = agent.request(R"({"op":"fit","aspect":1,"id":")" + std::to_string(window) + R"("})");
    const Box after = visibleWindow(display, window);
    if (fitted == R"({"ok":true})") {
        EXPECT_TRUE(after.inside(area)) << after << " outside " << area;
        EXPECT_NE(after, before);
        EXPECT_EQ(agent.request(idLine("restore", window)), R"({"ok":true})");
        EXPECT_TRUE(near(visibleWindow(display, window), before, app.growth))
            << visibleWindow(display, window) << " after restoring " << before;
    } else {
        // Only a tiling window manager keeps a window from being fitted; awesome's default
        // layout floats windows, and it takes no EWMH move request.
        EXPECT_EQ(std::string(wm), "i3") << "fit refused";
        EXPECT_EQ(fitted, R"({"ok":false})");
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(agent.stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, Desktop, testing::Combine(testing::ValuesIn(windowManagers), testing::ValuesIn(apps)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

namespace {

class Manager : public testing::TestWithParam<const char*> {};

}  // namespace

// Maximized and fullscreen windows: the fit leaves the state first, or says it could not.
TEST_P(Manager, FitOfMaximizedAndFullscreenWindows)
{
    rig::RigDisplay display({.wm = GetParam()});
    rig::Agent agent(display);
    const Box area = usableArea(display);
    for (const char* state : {"-maximized", "-fullscreen"}) {
        SCOPED_TRACE(state);
        rig::Program program = desktopProgram(display, {"xterm", state, "-T", "big"});
        const uint32_t window = waitForWindow(display, "XTerm");
        const std::string fitted = agent.request(R"({"op":"fit","aspect":1,"id":")" + std::to_string(window) + R"("})");
        const Box after = visibleWindow(display, window);
        if (fitted == R"({"ok":true})") {
            EXPECT_TRUE(after.inside(area)) << after << " outside " << area;
            EXPECT_LT(std::abs(after.width - after.height), 30) << after;
            // The restore puts back the frame from before, not the state.
            EXPECT_EQ(agent.request(idLine("restore", window)), R"({"ok":true})");
        } else {
            // The window may have left the state before the window manager refused the frame.
            EXPECT_EQ(fitted, R"({"ok":false})");
        }
        rig::waitUntil([&] { return !viewable(display, window); }, milliseconds(100));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, Manager, testing::ValuesIn(windowManagers),
                         [](const auto& info) { return std::string(info.param); });

// Without a window manager, activation raises the window and gives it the focus, and maps nothing
// that its application keeps hidden (Qt keeps a helper window unmapped).
TEST(NoWindowManager, ActivateFocusesWithoutMappingHiddenWindows)
{
    rig::RigDisplay display({.windowManager = false});
    rig::Program terminal = desktopProgram(display, {"qterminal"});
    const uint32_t window = waitForWindow(display, "qterminal");
    rig::Program other = desktopProgram(display, {"xterm", "-geometry", "80x24+0+0"});
    const uint32_t cover = waitForWindow(display, "XTerm");
    const auto hidden = [&] {
        std::vector<uint32_t> windows;
        std::istringstream in(rig::runTool(display, {"xdotool", "search", "--class", "^qterminal$"}).out);
        for (std::string line; std::getline(in, line);)
            if (!viewable(display, uint32_t(std::stoul(line)))) windows.push_back(uint32_t(std::stoul(line)));
        return windows;
    }();
    rig::Agent agent(display);
    EXPECT_EQ(agent.request(idLine("activate", window)), R"({"ok":true})");
    EXPECT_TRUE(focused(display, window));
    EXPECT_EQ(firstListed(agent), window);
    for (uint32_t helper : hidden) EXPECT_FALSE(viewable(display, helper)) << helper;
    EXPECT_EQ(agent.request(idLine("activate", cover)), R"({"ok":true})");
    EXPECT_TRUE(focused(display, cover));
    EXPECT_EQ(firstListed(agent), cover);
}

namespace {

// The part of a picture in a box of its own coordinates.
Picture crop(const Picture& picture, const Box& box)
{
    Picture part{box.width, box.height, std::vector<uint8_t>(size_t(box.width) * box.height * 4)};
    for (int y = 0; y < box.height; ++y)
        std::copy_n(picture.at(box.x, box.y + y), size_t(box.width) * 4, &part.rgba[size_t(y) * box.width * 4]);
    return part;
}

double meanBrightness(const Picture& picture)
{
    double sum = 0;
    for (size_t i = 0; i < picture.rgba.size(); ++i)
        if (i % 4 != 3) sum += picture.rgba[i];
    return picture.rgba.empty() ? 0 : sum / double(picture.rgba.size() / 4 * 3);
}

}  // namespace

// kwin with Breeze composites, and draws the title bar only into its output on screen, never into
// the frame window: the capture takes the title bar from the screen where nothing covers it, and
// matches the screen over the whole window. Where a window covers the title bar, its pixels are
// not passed off as the title bar's. One desktop for all of it: kwin is slow to start.
TEST(Kwin, CaptureShowsTheTitleBarTheCompositorDraws)
{
    rig::RigDisplay display({.wm = "kwin"});
    rig::Program program = desktopProgram(display, {"xterm", "-T", "composited", "-geometry", "80x24+120+90"});
    const uint32_t window = waitForWindow(display, "XTerm");
    rig::Agent agent(display);
    const auto extents = property(display, window, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(extents.size(), 4u);
    const int band = int(extents[2]);
    ASSERT_GT(band, 0) << "no title bar";

    auto entry = entryOf(agent, window);
    ASSERT_TRUE(entry) << agent.request(R"({"op":"windows"})");
    Box seen = visibleWindow(display, window);
    EXPECT_EQ((*entry)["w"].integer(), seen.width);
    EXPECT_EQ((*entry)["h"].integer(), seen.height);

    const auto capture = [&] {
        const Json shot = agent.requestJson(R"({"op":"capture","quality":95,"maxWidth":4000,"id":")" +
                                            std::to_string(window) + R"("})");
        return decodeJpeg(shot["jpg"].str());
    };
    rig::tool(display, {"xdotool", "mousemove", std::to_string(display.width() - 1), std::to_string(display.height() - 1)});
    // The compositor paints on its own time: compared until the two agree, for some seconds at most.
    double whole = 0, title = 0;
    rig::waitUntil(
        [&] {
            seen = visibleWindow(display, window);
            const Picture captured = capture(), shown = screenshot(display, seen);
            if (captured.width != seen.width || captured.height != seen.height) return false;
            whole = psnr(captured, shown);
            title = psnr(crop(captured, {0, 0, seen.width, band}), crop(shown, {0, 0, seen.width, band}));
            return whole > 30 && title > 30;
        },
        milliseconds(10000));
    EXPECT_GT(whole, 30.0);
    EXPECT_GT(title, 30.0);

    // Another window over the middle of the title bar, reaching above it.
    const Box cover{180, 0, 120, band};
    rig::Program logo = desktopProgram(display, {"xlogo", "-geometry", "120x120+" + std::to_string(seen.x + cover.x) + "+" +
                                                                          std::to_string(seen.y - band - 30)});
    const uint32_t other = waitForWindow(display, "XLogo");
    const Box logoFrame = visibleWindow(display, other);
    ASSERT_TRUE(logoFrame.x <= seen.x + cover.x && logoFrame.x + logoFrame.width >= seen.x + cover.x + cover.width &&
                logoFrame.y <= seen.y && logoFrame.y + logoFrame.height >= seen.y + band)
        << "xlogo at " << logoFrame << " does not cover " << cover << " of " << seen;
    double uncovered = 0, shownCover = 0, capturedCover = 0;
    rig::waitUntil(
        [&] {
            const Picture captured = capture(), shown = screenshot(display, seen);
            if (captured.width != seen.width || captured.height != seen.height) return false;
            // The title bar but for the cover and the shadow it casts, 40 pixels either side.
            Picture rest = crop(captured, {0, 0, seen.width, band});
            const Picture shownRest = crop(shown, {0, 0, seen.width, band});
            for (int y = 0; y < band; ++y)
                for (int x = std::max(cover.x - 40, 0); x < std::min(cover.x + cover.width + 40, seen.width); ++x)
                    std::copy_n(shownRest.at(x, y), 4, &rest.rgba[(size_t(y) * seen.width + x) * 4]);
            uncovered = psnr(rest, shownRest);
            shownCover = meanBrightness(crop(shown, cover));
            capturedCover = meanBrightness(crop(captured, cover));
            return uncovered > 30 && shownCover > 100;
        },
        milliseconds(10000));
    EXPECT_GT(uncovered, 30.0);
    EXPECT_GT(shownCover, 100.0) << "the screen does not show the cover";
    EXPECT_LT(capturedCover, 16.0) << "the cover's pixels came into the capture";
    EXPECT_EQ(agent.stderrText(), "");
}

// A client that keeps its X border (xterm -bw, which i3 and no window manager leave alone): the
// listed origin and size are one rectangle, border included, and the capture is that rectangle
// as the screen shows it, not shifted by the border.
TEST(Borders, ListedFrameAndCaptureIncludeTheClientsBorder)
{
    for (const char* wm : {"i3", "none"}) {
        SCOPED_TRACE(wm);
        rig::RigDisplay display({.wm = wm});
        rig::Program program = desktopProgram(display, {"xterm", "-bw", "3", "-geometry", "60x20+100+80"});
        const uint32_t window = waitForWindow(display, "XTerm");
        rig::Agent agent(display);
        const std::string info = rig::tool(display, {"xwininfo", "-id", std::to_string(window)});
        ASSERT_EQ(field(info, "Border width"), 3);
        const Box seen = visibleWindow(display, window);
        const Json list = agent.requestJson(R"({"op":"windows","details":true})")["windows"];
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ((Box{int(list[0]["x"].integer()), int(list[0]["y"].integer()), int(list[0]["w"].integer()),
                       int(list[0]["h"].integer())}),
                  seen);
        rig::tool(display, {"xdotool", "mousemove", std::to_string(display.width() - 1), std::to_string(display.height() - 1)});
        const Json shot = agent.requestJson(R"({"op":"capture","quality":95,"maxWidth":4000,"id":")" +
                                            std::to_string(window) + R"("})");
        const Picture captured = decodeJpeg(shot["jpg"].str());
        ASSERT_EQ(captured.width, seen.width);
        EXPECT_GT(psnr(captured, screenshot(display, seen)), 30.0);
    }
}
