// Arbitrary bytes through the whole channel on the simulated desktop: framing, UTF-8 repair,
// JSON, dispatch, every operation and the reply writer. Every request line must get exactly
// one reply line, and every reply must be a JSON object with a Boolean "ok".
#include "jsonl/loop.h"
#include "input/input.h"
#include "platform/sim/desktop.h"
#include "windows/placement.h"

#include <simdjson.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

static platform::Window windowMap(uint32_t number, int32_t pid, const std::string& title, platform::Rect r)
{
    platform::Window window;
    window.id = number;
    window.pid = pid;
    window.title = title;
    window.app = "App";
    window.frame = r;
    return window;
}

static platform::Image image(int width, int height)
{
    platform::Image result{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80)};
    return result;
}

// Adds a window to the list (or the minimised ones) and the capture service.
static void addWindow(uint32_t number, int32_t pid, const std::string& title, platform::Rect frame, bool minimized = false)
{
    auto& d = sim::desktop();
    (minimized ? d.minimizedWindowList : d.windowList)->push_back(windowMap(number, pid, title, frame));
    d.capturable->push_back({number, frame});
    d.windowImages[number] = image(std::max(1, int(frame.width) / 10), std::max(1, int(frame.height) / 10));
}

// A desktop for the operations to work on: two screens, windows of three applications (one
// with two windows, one minimised, one on the second screen) and windows the inventory leaves
// out. The variant, taken from the input, makes the platform refuse in different ways, so the
// failure paths are reached too; most inputs get the healthy desktop.
static void seed(unsigned variant)
{
    sim::reset();
    windows::savedFrames().clear();
    auto& d = sim::desktop();
    d.screens = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}}, {{1440, 100, 800, 600}, {1440, 100, 800, 600}}};
    d.mainScreen = 0;
    d.applications[100] = sim::Application{true, true, image(8, 8)};
    d.applications[200] = sim::Application{true, true, image(16, 16)};
    d.applications[300] = sim::Application{true, true, std::nullopt};
    addWindow(11, 100, "one", {10, 20, 300, 200});
    addWindow(12, 100, "two/with a solidus\nand a line feed", {1500, 30, 200, 150});
    addWindow(13, 200, "minimised", {100, 100, 400, 300}, true);
    addWindow(14, 300, "hé ✓", {-50, -20, 2000, 1200});
    // Left out of the inventory: a tiny one, the agent's own.
    d.windowList->push_back(windowMap(22, 100, "tiny", {0, 0, 10, 10}));
    d.windowList->push_back(windowMap(23, d.ownPid, "own", {0, 0, 500, 500}));
    d.files = {"/", "/tmp", "/tmp/a.txt", "/tmp/b.png"};
    d.fileIcons["/tmp/b.png"] = image(48, 48);
    d.uptime = 1000;

    switch (variant) {
    case 4:  // windows refuse changes and cannot be read now and then
        for (uint32_t id : {11u, 12u, 13u, 14u}) {
            d.windowRules[id].refuseChanges = 2;
            d.windowRules[id].unreadableFrames = 1;
            d.windowRules[id].minimumSize = platform::Size{350, 250};
        }
        break;
    case 5:  // the window server and the capture service answer nothing
        d.windowList = std::nullopt;
        d.capturable = std::nullopt;
        break;
    case 6:  // no screens; an application has quit; the pictures are gone
        d.screens.clear();
        d.mainScreen = std::nullopt;
        d.applications[100].running = false;
        d.windowImages.clear();
        break;
    case 7:  // no permissions and no events
        d.trusted = false;
        d.screenCapture = false;
        d.screenCaptureAfterRequest = false;
        d.applications[200].trusted = false;
        d.failEventCreation = true;
        break;
    default:
        break;
    }
    // Held keys and buttons, click counts start afresh and input is opened again, as in a new agent.
    input::startInput();
}

static int memoryFile(const char* name)
{
    const int fd = memfd_create(name, 0);
    if (fd < 0) std::abort();
    return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The variant comes from the input's length, so a mutation that keeps the length keeps the
    // desktop, and every desktop is reached by inputs of every shape.
    seed(static_cast<unsigned>(size % 8));
    static const int requests = memoryFile("requests");
    static const int replies = memoryFile("replies");
    if (ftruncate(requests, 0) || ftruncate(replies, 0)) std::abort();
    if (size && pwrite(requests, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    lseek(requests, 0, SEEK_SET);
    lseek(replies, 0, SEEK_SET);

    jsonl::serve(requests, replies);
    input::releaseHeld();

    const std::string in(reinterpret_cast<const char*>(data), size);
    size_t expected = 0;
    for (char c : in) expected += c == '\n';
    if (!in.empty() && in.back() != '\n') ++expected;

    const off_t length = lseek(replies, 0, SEEK_END);
    std::string out(static_cast<size_t>(length), '\0');
    if (length && pread(replies, out.data(), out.size(), 0) != length) std::abort();

    static simdjson::dom::parser parser;
    size_t lines = 0, start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            std::fprintf(stderr, "reply without its line feed\n");
            std::abort();
        }
        simdjson::dom::object reply;
        bool ok = false;
        if (parser.parse(out.data() + start, end - start).get_object().get(reply) || reply["ok"].get_bool().get(ok)) {
            std::fprintf(stderr, "reply is not an object with a Boolean ok: %.200s\n", out.c_str() + start);
            std::abort();
        }
        ++lines;
        start = end + 1;
    }
    if (lines != expected) {
        std::fprintf(stderr, "%zu request lines, %zu replies\n", expected, lines);
        std::abort();
    }
    return 0;
}
