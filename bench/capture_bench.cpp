// Window capture and screenshots, side by side: the agent's "capture" and "screenshot" requests
// to reply, ImageMagick's `import` doing the same job, and the single-core floor (shared-memory
// grab, downscale, JPEG encode and base64 done directly in this process on one thread), run
// alternately in one session. Also the quality of the
// downscale against a Lanczos reference, and the agent's peak memory over 100 captures.
//
//   capture_bench --agent PATH --text PNG --work DIR --results FILE [--rounds N]
//
// Needs DISPLAY with a window manager, and ImageMagick's import and convert.
#include "support.h"

#include "protocol/base64.h"
#include "platform/codecs/codecs.h"

#include <png.h>
#include <turbojpeg.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

// Pixels are packed with no row padding, so a row is exactly width * 3 bytes. decodeJpeg passes
// that pitch to TurboJPEG, and psnr walks two of these as flat arrays.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // R, G, B
};

// Uses libpng's simplified API, which needs the version field set before the first call. The
// format is chosen between reading the header and decoding, and PNG_IMAGE_SIZE depends on it: with
// BGRA it is width * height * 4 bytes. That byte order is the one showPicture sends to the X
// server unchanged.
platform::Image readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) fail("cannot read " + path);
    image.format = PNG_FORMAT_BGRA;
    platform::Image out{static_cast<int>(image.width), static_cast<int>(image.height),
                        std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    // Row stride 0 asks libpng for tightly packed rows. No background colour is needed because the
    // alpha channel is kept.
    if (!png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr)) fail("cannot decode " + path);
    return out;
}

// Takes four bytes per pixel and a row stride in bytes that may exceed width * 4. This lets main
// write the client area straight out of the larger frame: it passes a pointer to the first client
// pixel together with the frame's stride.
void writePpm(const std::string& path, const uint8_t* bgrx, int width, int height, size_t stride)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    std::vector<char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = bgrx + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // PPM wants R, G, B while the source holds B, G, R and a fourth byte, so the outer two
            // swap places and the fourth is dropped.
            row[static_cast<size_t>(x) * 3] = static_cast<char>(p[x * 4 + 2]);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>(p[x * 4 + 1]);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(p[x * 4]);
        }
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// Reads the binary PPM that convert writes. The header is taken as four whitespace-separated
// fields, and anything but 8-bit samples ends the run.
Rgb readPpm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    // The formatted read stops right after "255". The single whitespace byte that ends the header
    // must be consumed here, or every sample would shift by one byte.
    file.get();
    if (magic != "P6" || maximum != 255) fail("not a PPM: " + path);
    Rgb image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    file.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return image;
}

// The header call supplies the size, which has to be known before the pixel buffer can be
// allocated for the real decode. TurboJPEG returns non-zero on failure, and either failure ends
// the run.
Rgb decodeJpeg(const std::string& bytes)
{
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colorspace)) fail("bad JPEG");
    Rgb image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    if (tjDecompress2(decoder, data, bytes.size(), image.pixels.data(), width, width * 3, height, TJPF_RGB, 0))
        fail("bad JPEG");
    tjDestroy(decoder);
    return image;
}

// Peak signal-to-noise ratio in dB over all three channels together; higher means closer. If every
// sample were off by 5, the mean squared error would be 25 and the result 10 * log10(65025 / 25),
// about 34.15 dB. Both images must have the same size, so every output measured here has to match
// the height ImageMagick picked for the reference.
double psnr(const Rgb& a, const Rgb& b)
{
    if (a.width != b.width || a.height != b.height)
        fail("sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
             std::to_string(b.width) + "x" + std::to_string(b.height));
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.pixels.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// A file that cannot be opened yields an empty string, which decodeJpeg then rejects as a bad
// JPEG.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

// The text of a string member of a reply line, with "\/" unescaped.
std::string member(const std::string& reply, const std::string& key)
{
    // The marker has no space after the colon, so it matches compact JSON and string values alone.
    const std::string marker = "\"" + key + "\":\"";
    const size_t start = reply.find(marker);
    if (start == std::string::npos) return {};
    // The value ends at the next quote, whether or not a backslash stands before it. That suits
    // base64, which contains no quotes.
    const size_t end = reply.find('"', start + marker.size());
    std::string text = reply.substr(start + marker.size(), end - start - marker.size());
    std::string out;
    // Drops a backslash just when a slash follows, so "9j\/4" becomes "9j/4". Other escapes are
    // copied as they stand.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/')) out.push_back(text[i]);
    return out;
}

// Collects six bits per character and emits a byte whenever eight or more are waiting. For "TWFu",
// T is 19 and W is 22, giving 12 bits of value 1238; shifted right by 4 that is 77, the letter M,
// with 4 bits left for the next byte. The input has to be unbroken base64 with its JSON escapes
// already removed by member.
std::string unbase64(const std::string& text)
{
    static int value[256];
    static bool ready = false;
    if (!ready) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = i;
        ready = true;
    }
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        // Bytes already emitted stay in the upper bits and eventually fall off the 32-bit value.
        // At most 12 bits are pending at once, so nothing still needed is lost.
        bits = (bits << 6) | static_cast<uint32_t>(value[static_cast<unsigned char>(c)]);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 255));
        }
    }
    return out;
}

// The plain bilinear downscale of the floor: two by two source pixels per target pixel, with
// the columns and weights worked out once per call.
platform::Image bilinear(const uint8_t* source, int width, int height, size_t stride, int outWidth, int outHeight)
{
    platform::Image out{outWidth, outHeight, std::vector<uint8_t>(static_cast<size_t>(outWidth) * outHeight * 4)};
    std::vector<int> left(static_cast<size_t>(outWidth)), right(static_cast<size_t>(outWidth)), weight(static_cast<size_t>(outWidth));
    // Source pixels per target pixel on each axis. From 1912 to 1280 columns the horizontal step
    // is 1.49375.
    const double sx = static_cast<double>(width) / outWidth, sy = static_cast<double>(height) / outHeight;
    for (int x = 0; x < outWidth; ++x) {
        // Maps the centre of the target pixel to source coordinates, where centres lie at half
        // positions. With a step of 1.49375, column 0 lands at 0.5 * 1.49375 - 0.5 = 0.246875, so
        // it blends source columns 0 and 1 with weight 63 of 256 on the second. The clamp to 0
        // matters when enlarging, where the first centres would fall left of the image.
        const double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
        // Stored as byte offsets, hence the factor 4. Clamping both neighbours to the last column
        // keeps the right edge from reading into the next row.
        left[x] = std::min(static_cast<int>(fx), width - 1) * 4;
        right[x] = std::min(static_cast<int>(fx) + 1, width - 1) * 4;
        weight[x] = static_cast<int>((fx - static_cast<int>(fx)) * 256);
    }
    for (int y = 0; y < outHeight; ++y) {
        const double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        // At the bottom edge both rows become the last one, so the blend reads nothing past the
        // source.
        const int y0 = std::min(static_cast<int>(fy), height - 1), y1 = std::min(y0 + 1, height - 1);
        const int wy = static_cast<int>((fy - y0) * 256);
        const uint8_t* r0 = source + static_cast<size_t>(y0) * stride;
        const uint8_t* r1 = source + static_cast<size_t>(y1) * stride;
        uint8_t* o = &out.bgra[static_cast<size_t>(y) * outWidth * 4];
        for (int x = 0; x < outWidth; ++x) {
            const int a = left[x], b = right[x], wx = weight[x];
            for (int c = 0; c < 4; ++c) {
                const int top = r0[a + c] * (256 - wx) + r0[b + c] * wx;
                const int bottom = r1[a + c] * (256 - wx) + r1[b + c] * wx;
                // The weights sum to 256 in each direction, 65536 together, so the shift by 16
                // normalises and the added 32768 rounds to nearest. The largest sum, 255 * 65536 +
                // 32768, fits an int and still shifts down to 255.
                o[x * 4 + c] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
    return out;
}

// The X connection and the one shared-memory segment used by every grab: seg is the server's name
// for it and memory is its address in this process. Each grab writes from offset 0, overwriting
// the one before.
struct Display {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_shm_seg_t seg = 0;
    uint8_t* memory = nullptr;
};

// The 0 passed as only-if-exists makes the server create a missing atom, so XCB_ATOM_NONE comes
// back just when the request itself fails. xcb replies are heap blocks owned by the caller, hence
// the free.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

// A window showing the picture (as its background, so the server repaints it by itself).
xcb_window_t showPicture(Display& d, const platform::Image& picture)
{
    xcb_connection_t* c = d.c;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap takes the root's depth because a window background must match the window's depth.
    // The upload sends four bytes per pixel, so the server has to use 32-bit pixels at that depth.
    xcb_create_pixmap(c, d.screen->root_depth, pixmap, d.screen->root, static_cast<uint16_t>(picture.width),
                      static_cast<uint16_t>(picture.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Splits the upload to stay below the core protocol's request limit of about 256 KB. A picture
    // 1912 wide has rows of 7648 bytes, so 26 rows go in each request; a very wide picture still
    // sends one row at a time.
    const int rowsPerRequest = std::max(1, 200000 / (picture.width * 4));
    for (int y = 0; y < picture.height; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, picture.height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(picture.width),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, d.screen->root_depth,
                      static_cast<uint32_t>(picture.width * rows * 4),
                      &picture.bgra[static_cast<size_t>(y) * picture.width * 4]);
    }
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {pixmap};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, d.screen->root, 0, 0, static_cast<uint16_t>(picture.width),
                      static_cast<uint16_t>(picture.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual,
                      XCB_CW_BACK_PIXMAP, values);
    const char* title = "deskhand capture bench";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(title)), title);
    // WM_CLASS holds two strings, instance and class, each ended by a NUL. sizeof counts the
    // embedded and the final NUL, 12 bytes in all, where strlen would stop after the first name.
    const char wmClass[] = "bench\0Bench";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    xcb_map_window(c, window);
    xcb_flush(c);
    // Wait (bounded) until the window manager framed it.
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    // At most 500 tries 10 ms apart, about five seconds. If the property never appears the bench
    // goes on with the window as it is.
    for (int i = 0; i < 500; ++i) {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        // The property counts as set once it holds four 32-bit values, 16 bytes.
        const bool framed = reply && xcb_get_property_value_length(reply) == 16;
        std::free(reply);
        if (framed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return window;
}

// Climbs the window tree until the parent is the root. The result is the window manager's frame,
// or the window itself if it was not reparented. grabFrame needs this top-level window because
// main redirects the root's direct children and no deeper ones.
xcb_window_t frameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    for (;;) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) fail("window gone");
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root) return window;
        window = parent;
    }
}

// A view into Display::memory that owns nothing. Its pixels last until the next grab from either
// function, and rows are width * 4 bytes apart.
struct Grab {
    int width = 0, height = 0;
    const uint8_t* pixels = nullptr;
};

// The frame's pixels through its Composite pixmap and shared memory, as the floor does it.
Grab grabFrame(Display& d, xcb_window_t frame)
{
    xcb_connection_t* c = d.c;
    // The size is asked for on every grab, so the round trip is part of the floor's measured grab
    // time.
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr);
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    // Gives an id to the off-screen storage the server keeps for a redirected window. It is named
    // afresh each time because a resize gives the window new storage, while an old name would keep
    // referring to the former contents.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, frame, pixmap);
    // The server fills the segment before it replies, so waiting for the reply is what makes the
    // pixels ready to read. The image itself does not travel over the connection.
    auto* reply = xcb_shm_get_image_reply(c,
                                          xcb_shm_get_image(c, pixmap, 0, 0, static_cast<uint16_t>(width),
                                                            static_cast<uint16_t>(height), ~0u,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, d.seg, 0),
                                          nullptr);
    if (!reply) fail("shared-memory grab failed");
    std::free(reply);
    // Releases this name alone; the window keeps its storage.
    xcb_free_pixmap(c, pixmap);
    return {width, height, d.memory};
}

// The root window's pixels (the whole screen as the server composes it) through shared memory.
Grab grabRoot(Display& d)
{
    xcb_connection_t* c = d.c;
    // The screen size comes from the connection setup, so unlike grabFrame no geometry request is
    // made.
    const int width = d.screen->width_in_pixels, height = d.screen->height_in_pixels;
    auto* reply = xcb_shm_get_image_reply(c,
                                          xcb_shm_get_image(c, d.screen->root, 0, 0, static_cast<uint16_t>(width),
                                                            static_cast<uint16_t>(height), ~0u,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, d.seg, 0),
                                          nullptr);
    if (!reply) fail("shared-memory grab of the screen failed");
    std::free(reply);
    return {width, height, d.memory};
}

// The 0.62 here is the same quality as the 62 given to the agent and to ImageMagick. All must
// change together for the timings and PSNR figures to stay comparable.
std::string encodeBase64Jpeg(const platform::Image& image)
{
    const auto jpeg = codecs::encodeJpeg(image, 0.62);
    std::string text;
    protocol::appendBase64(*jpeg, text, true);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string agentPath = options.get("agent"), textPath = options.get("text"), work = options.get("work", "/tmp"),
                      results = options.get("results");
    const int rounds = options.number("rounds", 25);
    if (agentPath.empty() || textPath.empty() || results.empty())
        fail("usage: capture_bench --agent PATH --text PNG --results FILE [--work DIR] [--rounds N]");
    // If the agent dies, writing to its pipe then returns an error instead of killing the bench
    // with a signal.
    signal(SIGPIPE, SIG_IGN);
    // As in the agent: freed buffers stay in the heap, so no step pays for fresh pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap goes back to the system when it exceeds 96 MiB, while the
    // threshold above keeps blocks below 32 MiB out of mmap.
    mallopt(M_TRIM_THRESHOLD, 96 << 20);

    Display d;
    int screenNumber = 0;
    d.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d.c)) fail("no display");
    auto it = xcb_setup_roots_iterator(xcb_get_setup(d.c));
    // The display string may select a screen other than the first, so the iterator steps to the
    // number xcb_connect reported.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    d.screen = it.data;
    // Room for 4096 by 2048 pixels at four bytes, 32 MiB. Both the frame and the whole screen have
    // to fit, since each grab starts at offset 0.
    const int shmid = shmget(IPC_PRIVATE, 4096 * 2048 * 4, IPC_CREAT | 0600);
    d.memory = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
    d.seg = xcb_generate_id(d.c);
    xcb_shm_attach(d.c, d.seg, static_cast<uint32_t>(shmid), 0);
    // Composite requires a client to negotiate the version before its other requests. Waiting for
    // the reply also means the server has handled the attach sent before it.
    xcb_composite_query_version_reply(d.c, xcb_composite_query_version(d.c, 0, 4), nullptr);
    // Redirection gives each top-level window the off-screen storage that grabFrame names. In
    // automatic mode the server still draws the windows to the screen by itself.
    xcb_composite_redirect_subwindows(d.c, d.screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(d.c);
    // Marks the segment for removal now that both sides are attached. It stays usable until the
    // last one detaches, so it does not outlive the bench even if fail ends the run early.
    shmctl(shmid, IPC_RMID, nullptr);

    // The pointer rests outside the window, so every capture shows the same pixels.
    xcb_warp_pointer(d.c, XCB_WINDOW_NONE, d.screen->root, 0, 0, 0, 0, static_cast<int16_t>(d.screen->width_in_pixels - 1),
                     static_cast<int16_t>(d.screen->height_in_pixels - 1));
    const platform::Image text = readPng(textPath);
    const xcb_window_t window = showPicture(d, text);
    const xcb_window_t frame = frameOf(d.c, d.screen->root, window);
    // The agent and import are both given the client window's id. The agent's picture is later
    // compared with the whole frame, import's with the client area.
    const std::string id = std::to_string(window);
    const std::string captureLine = R"({"op":"capture","id":")" + id + R"(","maxWidth":1280,"quality":62})";

    Agent agent = startAgent(agentPath);
    // Five untimed captures come first, so start-up work in the agent stays out of the measured
    // rounds and an agent that cannot capture stops the run early.
    for (int i = 0; i < 5; ++i)
        if (request(agent, captureLine).find("\"ok\":true") == std::string::npos) fail("the agent cannot capture the window");

    const Grab sample = grabFrame(d, frame);
    // Width is fixed and the height follows the frame's proportions, cut to a whole number: a
    // frame of 1912 by 1049 would give 702.26, so 702. The bilinear result is later compared with
    // convert's reference, so this height must equal the one convert chooses.
    const int outWidth = 1280, outHeight = static_cast<int>(sample.height * (1280.0 / sample.width));
    std::printf("window %dx%d (frame %dx%d), captured to %dx%d at quality 62, %d rounds\n", text.width, text.height,
                sample.width, sample.height, outWidth, outHeight, rounds);

    const std::string screenshotLine = R"({"op":"screenshot","maxWidth":1280,"quality":62})";
    // Checks that the request works and keeps the first, untimed screenshot out of the results.
    if (request(agent, screenshotLine).find("\"ok\":true") == std::string::npos) fail("the agent cannot take a screenshot");
    const int screenWidth = d.screen->width_in_pixels, screenHeight = d.screen->height_in_pixels;
    const int shotHeight = static_cast<int>(screenHeight * (1280.0 / screenWidth));

    std::vector<double> importKb;
    std::vector<double> ours, imports, floorBilinear, floorOurFilter, grabs, bilinearScales, ourScales, encodes, base64s;
    std::vector<double> shots, rootImports, shotFloor;
    const std::string rootOut = work + "/root.jpg";
    std::string agentReply, floorJpeg;
    const std::string importOut = work + "/import.jpg";
    // Every contender runs once per round, so a slow spell on the machine touches all of them
    // instead of skewing one. The medians are taken over the rounds.
    for (int round = 0; round < rounds; ++round) {
        // Ours: request to reply.
        auto start = Clock::now();
        // The last round's reply survives the loop and becomes the agent's picture in the quality
        // comparison.
        agentReply = request(agent, captureLine);
        ours.push_back(millis(Clock::now() - start));

        // ImageMagick's import doing the same job.
        const RunResult imported = run({"import", "-window", id, "-resize", "1280x", "-quality", "62", importOut});
        if (imported.status != 0) fail("import failed");
        imports.push_back(imported.elapsedMs);
        importKb.push_back(static_cast<double>(imported.peakKb));

        // The floor: grab, plain bilinear, encode, base64, directly.
        start = Clock::now();
        Grab grab = grabFrame(d, frame);
        // The time points between stages are shared, so within one round the four stage times add
        // up to the floor's total. Their medians need not add up to its median.
        const auto grabbed = Clock::now();
        platform::Image small = bilinear(grab.pixels, grab.width, grab.height, static_cast<size_t>(grab.width) * 4,
                                         outWidth, outHeight);
        const auto scaled = Clock::now();
        const auto jpeg = codecs::encodeJpeg(small, 0.62);
        const auto encoded = Clock::now();
        std::string text64;
        protocol::appendBase64(*jpeg, text64, true);
        const auto done = Clock::now();
        floorBilinear.push_back(millis(done - start));
        grabs.push_back(millis(grabbed - start));
        bilinearScales.push_back(millis(scaled - grabbed));
        encodes.push_back(millis(encoded - scaled));
        base64s.push_back(millis(done - encoded));
        // Copied after the last time point so that keeping the JPEG for the quality check costs
        // the floor nothing.
        floorJpeg = *jpeg;

        // The floor with the agent's own filter in place of bilinear.
        start = Clock::now();
        // Grabs again so this total covers the same stages as the bilinear floor: grab, scale,
        // JPEG and base64.
        grab = grabFrame(d, frame);
        const auto grabbed2 = Clock::now();
        const auto filtered = codecs::resample({grab.pixels, grab.width, grab.height, static_cast<size_t>(grab.width) * 4},
                                               outWidth, outHeight, codecs::Alpha::ignored);
        ourScales.push_back(millis(Clock::now() - grabbed2));
        const std::string text64b = encodeBase64Jpeg(*filtered);
        floorOurFilter.push_back(millis(Clock::now() - start));

        // The whole screen: ours, import of the root window, and the same single-core floor.
        start = Clock::now();
        if (request(agent, screenshotLine).find("\"ok\":true") == std::string::npos) fail("a screenshot failed");
        shots.push_back(millis(Clock::now() - start));
        const RunResult rootImported = run({"import", "-window", "root", "-resize", "1280x", "-quality", "62", rootOut});
        if (rootImported.status != 0) fail("import -window root failed");
        rootImports.push_back(rootImported.elapsedMs);
        start = Clock::now();
        // Overwrites the shared segment with the root's pixels, so the frame grabbed earlier in
        // the round is gone from here on.
        grab = grabRoot(d);
        const platform::Image screenSmall = bilinear(grab.pixels, grab.width, grab.height,
                                                     static_cast<size_t>(grab.width) * 4, 1280, shotHeight);
        const std::string screen64 = encodeBase64Jpeg(screenSmall);
        shotFloor.push_back(millis(Clock::now() - start));
    }

    const auto median = [](const std::vector<double>& v) { return stats(v).median; };
    const double mOurs = median(ours), mImport = median(imports), mFloor = median(floorBilinear),
                 mFloorOurs = median(floorOurFilter);
    std::printf("\nmedians (ms), request to reply or equivalent:\n");
    std::printf("  deskhand capture                 %8.2f\n", mOurs);
    std::printf("  import -resize 1280x -quality 62 %8.2f   deskhand is %.1fx faster\n", mImport, mImport / mOurs);
    std::printf("  floor (grab+bilinear+jpeg+b64)   %8.2f   deskhand / floor = %.2f\n", mFloor, mOurs / mFloor);
    std::printf("    grab %.2f, bilinear %.2f, jpeg %.2f, base64 %.2f\n", median(grabs), median(bilinearScales),
                median(encodes), median(base64s));
    std::printf("  floor with deskhand's filter     %8.2f   deskhand / this = %.2f (filter alone %.2f)\n", mFloorOurs,
                mOurs / mFloorOurs, median(ourScales));

    // Quality against a Lanczos reference of the same source, with no JPEG in the reference.
    const Grab full = grabFrame(d, frame);
    // The last round left the root window in the shared segment, hence the fresh frame grab. No
    // further grab may happen until the client area has been resampled below, because full points
    // into that memory.
    writePpm(work + "/frame.ppm", full.pixels, full.width, full.height, static_cast<size_t>(full.width) * 4);
    // The position is relative to the parent, so it is the client's offset inside the frame when
    // the frame is its direct parent.
    auto* geometry = xcb_get_geometry_reply(d.c, xcb_get_geometry(d.c, window), nullptr);
    const int clientX = geometry->x, clientY = geometry->y;
    std::free(geometry);
    // Starts at the first client pixel but steps by the frame's stride, which crops without
    // copying. With the client at (1, 30) in a frame 1914 wide, the start is (30 * 1914 + 1) * 4 =
    // 229684 bytes in.
    writePpm(work + "/client.ppm", full.pixels + (static_cast<size_t>(clientY) * full.width + clientX) * 4, text.width,
             text.height, static_cast<size_t>(full.width) * 4);
    // The size "1280x" fixes the width and lets ImageMagick derive the height. The references are
    // written as PPM, which adds no compression loss.
    for (const char* name : {"frame", "client"})
        if (run({"convert", work + "/" + std::string(name) + ".ppm", "-filter", "Lanczos", "-resize", "1280x",
                 work + "/" + std::string(name) + "-ref.ppm"}).status)
            fail("convert failed");
    const Rgb frameRef = readPpm(work + "/frame-ref.ppm"), clientRef = readPpm(work + "/client-ref.ppm");
    // import reads the client area alone; ImageMagick's same resize and encode of the whole
    // frame compares with the agent on exactly the same pixels.
    if (run({"convert", work + "/frame.ppm", "-resize", "1280x", "-quality", "62", work + "/frame-magick.jpg"}).status)
        fail("convert failed");
    // Undoes the agent's reply step by step: JSON member, base64, JPEG. If the agent chose a
    // height different from the reference's, psnr ends the run.
    const double ourPsnr = psnr(decodeJpeg(unbase64(member(agentReply, "jpg"))), frameRef);
    const double importPsnr = psnr(decodeJpeg(readFile(importOut)), clientRef);
    const double magickPsnr = psnr(decodeJpeg(readFile(work + "/frame-magick.jpg")), frameRef);
    const double bilinearPsnr = psnr(decodeJpeg(floorJpeg), frameRef);
    // The agent's downscale and encoder on the very pixels import read.
    const codecs::PixelView client{full.pixels + (static_cast<size_t>(clientY) * full.width + clientX) * 4, text.width,
                                   text.height, static_cast<size_t>(full.width) * 4};
    // Takes its size from the reference instead of computing it, so psnr gets equal dimensions.
    // Alpha is ignored because the fourth byte of the grabbed pixels is no opacity and JPEG has
    // none.
    const auto clientSmall = codecs::resample(client, clientRef.width, clientRef.height, codecs::Alpha::ignored);
    const double ourClientPsnr = psnr(decodeJpeg(*codecs::encodeJpeg(*clientSmall, 0.62)), clientRef);
    std::printf("\nPSNR against a Lanczos reference of the same pixels, no JPEG in the reference (dB):\n");
    std::printf("  deskhand (frame)                    %6.2f\n", ourPsnr);
    std::printf("  ImageMagick on the frame            %6.2f   deskhand %+.2f\n", magickPsnr, ourPsnr - magickPsnr);
    std::printf("  deskhand's downscale, client area   %6.2f\n", ourClientPsnr);
    std::printf("  import (client area)                %6.2f   deskhand %+.2f\n", importPsnr, ourClientPsnr - importPsnr);
    std::printf("  floor bilinear (frame)              %6.2f\n", bilinearPsnr);

    // Peak memory over 100 captures, in an agent of its own.
    stopAgent(agent);
    Agent fresh = startAgent(agentPath);
    for (int i = 0; i < 100; ++i)
        if (request(fresh, captureLine).find("\"ok\":true") == std::string::npos) fail("a capture failed");
    // The peak is read once the agent has stopped, so it covers its whole life: start-up plus the
    // 100 captures.
    const double peakKb = static_cast<double>(stopAgent(fresh).peakKb);
    // Closing the connection makes the server destroy the bench window, its pixmap and the segment
    // attachment, so none of them is freed by hand.
    xcb_disconnect(d.c);

    const Stats oursStats = stats(ours), importStats = stats(imports), floorStats = stats(floorBilinear);
    Row row;
    // The size is literal text, so the label holds for a --text picture of 1912 by 1049.
    row.what = "capture: 1912 × 1049 window to 1280-wide JPEG q62";
    row.ours = figure(oursStats, "ms");
    row.peer = "import -window ID -resize 1280x -quality 62: " + figure(importStats, "ms");
    // Peer time over the agent's time, so above 1 means the agent is faster. At 150 ms against 7.5
    // ms this reads "20.0× faster" and meets the goal of 15.
    row.ratio = fixed(mImport / mOurs, 1) + "× faster";
    row.goal = "≥ 15× faster";
    row.met = mImport / mOurs >= 15 ? "yes" : "no";
    row.chartRatio = mImport / mOurs;
    row.chartGoal = 15;
    row.chartLabel = "capture vs import";
    writeRow(results, row);

    const double mShot = median(shots), mRootImport = median(rootImports), mShotFloor = median(shotFloor);
    std::printf("\nscreen %dx%d to 1280 wide (ms): deskhand screenshot %.2f, import -window root %.2f (%.1fx), "
                "single-core floor %.2f (deskhand / floor = %.2f)\n",
                screenWidth, screenHeight, mShot, mRootImport, mRootImport / mShot, mShotFloor, mShot / mShotFloor);
    // Resets every field, so that a chart value from the previous row cannot carry over into one
    // that does not set it.
    row = {};
    row.what = "screenshot: " + std::to_string(screenWidth) + " × " + std::to_string(screenHeight) +
               " screen to 1280-wide JPEG q62";
    row.ours = figure(stats(shots), "ms");
    row.peer = "import -window root -resize 1280x -quality 62: " + figure(stats(rootImports), "ms");
    row.ratio = fixed(mRootImport / mShot, 1) + "× faster";
    row.goal = "≥ 15× faster";
    row.met = mRootImport / mShot >= 15 ? "yes" : "no";
    row.chartRatio = mRootImport / mShot;
    row.chartGoal = 15;
    row.chartLabel = "screenshot vs import";
    writeRow(results, row);

    row = {};
    row.what = "screenshot against the single-core floor";
    row.ours = figure(stats(shots), "ms");
    row.peer = "floor (SHM grab of the screen + bilinear + JPEG + base64 on one core): " + figure(stats(shotFloor), "ms");
    // Here the agent's time is on top, so smaller is better and the goal is an upper bound.
    row.ratio = fixed(mShot / mShotFloor, 2) + "× the floor";
    row.goal = "≤ 0.75× the floor";
    row.met = mShot / mShotFloor <= 0.75 ? "yes" : "no";
    // Charts want larger to be better, so both ratio and goal are inverted. At 6 ms against a
    // floor of 10 ms the row shows 0.60×, while the chart gets 1.67 against a goal of 1.33.
    row.chartRatio = mShotFloor / mShot;
    row.chartGoal = 1 / 0.75;
    row.chartLabel = "screenshot vs floor";
    writeRow(results, row);

    row = {};
    row.what = "capture against the single-core floor";
    row.ours = figure(oursStats, "ms");
    // Each stage is shown by its own median, so the four need not sum exactly to the total printed
    // after them.
    row.peer = "floor (SHM grab " + fixed(median(grabs), 2) + " + bilinear " + fixed(median(bilinearScales), 2) +
               " + JPEG " + fixed(median(encodes), 2) + " + base64 " + fixed(median(base64s), 2) + " ms): " +
               figure(floorStats, "ms");
    row.ratio = fixed(mOurs / mFloor, 2) + "× the floor";
    row.goal = "≤ 0.75× the floor";
    row.met = mOurs / mFloor <= 0.75 ? "yes" : "no";
    row.chartRatio = mFloor / mOurs;
    row.chartGoal = 1 / 0.75;
    row.chartLabel = "capture vs floor";
    writeRow(results, row);

    row = {};
    row.what = "downscale quality on dense text (PSNR vs Lanczos)";
    // The judged figure is the agent's filter and encoder run in this process on the client area,
    // the same pixels import read. The figure through the agent itself covers the whole frame, so
    // it is given for information.
    row.ours = fixed(ourClientPsnr, 2) + " dB (whole frame through the agent " + fixed(ourPsnr, 2) + " dB)";
    row.peer = "import: " + fixed(importPsnr, 2) + " dB";
    // Negative differences bring their own sign, so just the others need a plus.
    row.ratio = (ourClientPsnr >= importPsnr ? "+" : "") + fixed(ourClientPsnr - importPsnr, 2) + " dB";
    row.goal = "≥ import − 0.5 dB";
    // Allows half a decibel below import: 37.6 dB against 38.0 dB shows "-0.40 dB" and still
    // passes.
    row.met = ourClientPsnr >= importPsnr - 0.5 ? "yes" : "no";
    writeRow(results, row);

    const Stats importMem = stats(importKb);
    row = {};
    row.what = "peak memory over 100 captures";
    row.ours = fixed(peakKb / 1024, 1) + " MB";
    // Sizes arrive in KB and are divided by 1024 for display. Each import process makes a single
    // capture, so its figure is the median of per-capture peaks, set against one agent's peak over
    // 100.
    row.peer = "import, one capture: " + figure({importMem.median / 1024, importMem.min / 1024, importMem.max / 1024}, "MB", 1);
    row.ratio = fixed(importMem.median / peakKb, 2) + "× smaller";
    row.goal = "< 64 MB";
    row.met = peakKb < 64 * 1024 ? "yes" : "no";
    // No chart goal is set because the goal is an absolute size, not a ratio to import.
    row.chartRatio = importMem.median / peakKb;
    row.chartLabel = "memory captures";
    writeRow(results, row);
    return 0;
}
