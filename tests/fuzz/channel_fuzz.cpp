// Arbitrary bytes through the whole channel on the simulated desktop: framing, UTF-8 repair,
// JSON, dispatch, every operation and the reply writer. Every request line must get exactly
// one reply line, and every reply must be a JSON object with a Boolean "ok".
#include "channel/loop.h"
#include "platform/sim/desktop.h"

#include <simdjson.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using platform::WindowProperties;
using platform::WindowProperty;

static WindowProperties windowMap(uint32_t number, int32_t pid, const char* title, platform::Rect r)
{
    return {{platform::kCGWindowLayer, WindowProperty{0.0}},
            {platform::kCGWindowNumber, WindowProperty{double(number)}},
            {platform::kCGWindowOwnerPID, WindowProperty{double(pid)}},
            {platform::kCGWindowBounds,
             WindowProperty{WindowProperties{{"X", WindowProperty{r.x}}, {"Y", WindowProperty{r.y}},
                                             {"Width", WindowProperty{r.width}}, {"Height", WindowProperty{r.height}}}}},
            {platform::kCGWindowOwnerName, WindowProperty{std::string("App")}},
            {platform::kCGWindowName, WindowProperty{std::string(title)}}};
}

static platform::Image image(int width, int height)
{
    platform::Image result{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80)};
    return result;
}

// A small desktop for the operations to work on: two screens, two windows of one application.
static void seed()
{
    sim::reset();
    auto& d = sim::desktop();
    d.screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 875}}, {{1440, 200, 800, 600}, {1440, 200, 800, 600}}};
    d.mainScreen = 0;
    d.windowList = std::vector<WindowProperties>{windowMap(11, 100, "one", {10, 20, 300, 200}),
                                                 windowMap(12, 100, "two", {1500, 30, 200, 150})};
    d.elements = {{100, 11, {10, 20, 300, 200}, false, {}}, {100, 12, {1500, 30, 200, 150}, false, {}}};
    d.applications[100] = sim::Application{true, true, image(8, 8), {0, 1}};
    d.shareable = std::vector<platform::ShareableWindow>{{11, {10, 20, 300, 200}}, {12, {1500, 30, 200, 150}}};
    d.windowImages[11] = image(30, 20);
    d.windowImages[12] = image(20, 15);
    d.files = {"/tmp", "/tmp/a.txt"};
}

static int memoryFile(const char* name)
{
    const int fd = memfd_create(name, 0);
    if (fd < 0) std::abort();
    return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    seed();
    static const int input = memoryFile("requests");
    static const int output = memoryFile("replies");
    if (ftruncate(input, 0) || ftruncate(output, 0)) std::abort();
    if (size && pwrite(input, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    lseek(input, 0, SEEK_SET);
    lseek(output, 0, SEEK_SET);

    channel::serve(input, output);

    const std::string in(reinterpret_cast<const char*>(data), size);
    size_t expected = 0;
    for (char c : in) expected += c == '\n';
    if (!in.empty() && in.back() != '\n') ++expected;

    const off_t length = lseek(output, 0, SEEK_END);
    std::string out(static_cast<size_t>(length), '\0');
    if (length && pread(output, out.data(), out.size(), 0) != length) std::abort();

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
