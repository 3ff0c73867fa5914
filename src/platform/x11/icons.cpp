// Application and file icons on a freedesktop desktop. An application's icon is the one its
// windows carry (_NET_WM_ICON, else the WM_HINTS icon pixmap and mask), else the one its
// desktop entry names, else the theme's generic application icon. A file's icon comes from its
// content type (shared-mime-info through GIO) and the theme's icon names for that type.
#include "platform/icons.h"

#include "platform/apps.h"

#include "platform/codecs/codecs.h"
#include "platform/x11/icon_theme.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include "platform/x11/icon_libraries.h"
#include <xcb/xcb_icccm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace platform {

namespace {

// What identifies an application to its desktop entry.
struct Identity {
    std::string instance, windowClass;  // the two parts of WM_CLASS
    std::string process;                // the executable's file name
};

struct Closer {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

using x11::IconLibraries;
using x11::iconLibraries;

// The icon libraries, once the public functions below have found them loaded.
static const IconLibraries& gl()
{
    return *iconLibraries();
}

static std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

static std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The best of the window's _NET_WM_ICON images for the size: the smallest that is at least as
// large, else the largest.
static std::optional<Image> netWmIcon(xcb_window_t window, int64_t size)
{
    const auto property = x11::readProperty(window, x11::atom("_NET_WM_ICON"));
    if (!property || property->format != 32 || property->type != XCB_ATOM_CARDINAL) return std::nullopt;
    const auto* words = reinterpret_cast<const uint32_t*>(property->bytes.data());
    const size_t count = property->bytes.size() / 4;
    size_t best = count;
    uint64_t bestWidth = 0, bestHeight = 0;
    const auto better = [&](uint64_t w, uint64_t h) {
        if (best == count) return true;
        const bool fits = std::min(w, h) >= static_cast<uint64_t>(size);
        const bool bestFits = std::min(bestWidth, bestHeight) >= static_cast<uint64_t>(size);
        if (fits != bestFits) return fits;
        return fits ? w * h < bestWidth * bestHeight : w * h > bestWidth * bestHeight;
    };
    for (size_t at = 0; at + 2 <= count;) {
        const uint64_t w = words[at], h = words[at + 1];
        if (w == 0 || h == 0 || w > 4096 || h > 4096 || w * h > count - at - 2) break;
        if (better(w, h)) {
            best = at;
            bestWidth = w;
            bestHeight = h;
        }
        at += 2 + w * h;
    }
    if (best == count) return std::nullopt;
    // Each pixel is a 32-bit ARGB word, alpha not premultiplied: B, G, R, A in memory order.
    Image image{static_cast<int>(bestWidth), static_cast<int>(bestHeight), {}};
    image.bgra.resize(bestWidth * bestHeight * 4);
    for (size_t i = 0; i < bestWidth * bestHeight; ++i) {
        const uint32_t argb = words[best + 2 + i];
        image.bgra[i * 4 + 0] = static_cast<uint8_t>(argb);
        image.bgra[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
        image.bgra[i * 4 + 2] = static_cast<uint8_t>(argb >> 16);
        image.bgra[i * 4 + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return image;
}

// One bit a pixel of a depth-1 pixmap, in the server's bitmap layout.
static std::optional<std::vector<bool>> readBitmap(xcb_connection_t* c, xcb_pixmap_t pixmap, int width, int height)
{
    auto* reply = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, pixmap, 0, 0,
                                                       static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1),
                                      nullptr);
    if (!reply) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const size_t pad = setup->bitmap_format_scanline_pad;
    const size_t stride = ((static_cast<size_t>(width) + pad - 1) / pad) * pad / 8;
    const auto* data = xcb_get_image_data(reply);
    const size_t length = static_cast<size_t>(xcb_get_image_data_length(reply));
    std::optional<std::vector<bool>> bits;
    if (length >= stride * static_cast<size_t>(height)) {
        bits.emplace(static_cast<size_t>(width) * height);
        const bool lsbFirst = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t byte = data[static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8];
                const int bit = lsbFirst ? x % 8 : 7 - x % 8;
                (*bits)[static_cast<size_t>(y) * width + x] = (byte >> bit) & 1;
            }
    }
    std::free(reply);
    return bits;
}

// The icon pixmap and mask of the window's WM_HINTS: a depth-1 pixmap is drawn black on white,
// as window managers show it; the mask makes the rest transparent.
static std::optional<Image> wmHintsIcon(xcb_window_t window)
{
    xcb_connection_t* c = x11::connection();
    if (!c) return std::nullopt;
    xcb_icccm_wm_hints_t hints{};
    if (!xcb_icccm_get_wm_hints_reply(c, xcb_icccm_get_wm_hints(c, window), &hints, nullptr)) return std::nullopt;
    if (!(hints.flags & XCB_ICCCM_WM_HINT_ICON_PIXMAP) || hints.icon_pixmap == XCB_PIXMAP_NONE) return std::nullopt;
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, hints.icon_pixmap), nullptr);
    if (!geometry) return std::nullopt;
    const int width = geometry->width, height = geometry->height, depth = geometry->depth;
    std::free(geometry);
    if (width < 1 || height < 1 || width > 1024 || height > 1024) return std::nullopt;

    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255)};
    if (depth == 1) {
        const auto bits = readBitmap(c, hints.icon_pixmap, width, height);
        if (!bits) return std::nullopt;
        for (size_t i = 0; i < bits->size(); ++i)
            if ((*bits)[i]) image.bgra[i * 4] = image.bgra[i * 4 + 1] = image.bgra[i * 4 + 2] = 0;
    } else {
        auto* reply = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, hints.icon_pixmap, 0, 0,
                                                           static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
                                          nullptr);
        if (!reply) return std::nullopt;
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        const bool usable = (depth == 24 || depth == 32) &&
                            static_cast<size_t>(xcb_get_image_data_length(reply)) >= bytes &&
                            xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        if (usable) {
            std::memcpy(image.bgra.data(), xcb_get_image_data(reply), bytes);
            for (size_t i = 3; i < bytes; i += 4) image.bgra[i] = 255;
        }
        std::free(reply);
        if (!usable) return std::nullopt;
    }
    if (hints.flags & XCB_ICCCM_WM_HINT_ICON_MASK && hints.icon_mask != XCB_PIXMAP_NONE) {
        if (const auto mask = readBitmap(c, hints.icon_mask, width, height))
            for (size_t i = 0; i < mask->size(); ++i)
                if (!(*mask)[i]) image.bgra[i * 4 + 3] = 0;
    }
    return image;
}

// The windows that speak for the application of a window: the window itself, the window it is a
// dialog of, and its group leader.
static std::vector<xcb_window_t> applicationWindows(xcb_window_t window)
{
    std::vector<xcb_window_t> windows{window};
    for (const char* property : {"WM_TRANSIENT_FOR", "WM_CLIENT_LEADER"}) {
        const auto values = x11::readCardinals(window, property);
        if (!values.empty() && values.front() != XCB_WINDOW_NONE &&
            std::find(windows.begin(), windows.end(), values.front()) == windows.end())
            windows.push_back(values.front());
    }
    return windows;
}

static Identity identityOf(xcb_window_t window, int32_t pid)
{
    Identity identity;
    if (const auto wmClass = x11::readProperty(window, XCB_ATOM_WM_CLASS)) {
        const std::string& bytes = wmClass->bytes;
        const size_t split = bytes.find('\0');
        identity.instance = bytes.substr(0, split);
        if (split != std::string::npos) identity.windowClass = bytes.substr(split + 1, bytes.find('\0', split + 1) - split - 1);
    }
    char target[4096];
    const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) identity.process = baseName(std::string(target, static_cast<size_t>(length)));
    return identity;
}

// The icon named by the desktop entry of the application: the entry whose StartupWMClass is the
// window's class, else the one whose name is the class or instance, else one that runs the same
// executable. Personal entries before the system's.
static std::optional<std::string> desktopEntryIcon(const Identity& identity)
{
    std::vector<std::string> dirs{std::string(gl().g_get_user_data_dir()) + "/applications"};
    for (const gchar* const* dir = gl().g_get_system_data_dirs(); *dir; ++dir) dirs.push_back(std::string(*dir) + "/applications");
    const std::string windowClass = lowered(identity.windowClass), instance = lowered(identity.instance);

    std::optional<std::string> byName, byExecutable;
    for (const std::string& dir : dirs) {
        const std::unique_ptr<DIR, Closer> listing(opendir(dir.c_str()));
        if (!listing) continue;
        while (dirent* item = readdir(listing.get())) {
            const std::string file = item->d_name;
            if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
            std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> entry(gl().g_key_file_new(), gl().g_key_file_free);
            if (!gl().g_key_file_load_from_file(entry.get(), (dir + "/" + file).c_str(), G_KEY_FILE_NONE, nullptr)) continue;
            const auto text = [&](const char* key) {
                gchar* value = gl().g_key_file_get_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
                std::string result = value ? value : "";
                gl().g_free(value);
                return result;
            };
            const std::string icon = text(G_KEY_FILE_DESKTOP_KEY_ICON);
            if (icon.empty()) continue;
            const std::string wmClass = lowered(text(G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS));
            if (!wmClass.empty() && (wmClass == windowClass || wmClass == instance)) return icon;
            const std::string id = lowered(file.substr(0, file.size() - 8));
            if (!byName && ((!windowClass.empty() && id == windowClass) || (!instance.empty() && id == instance))) byName = icon;
            if (!byExecutable && !identity.process.empty()) {
                const std::string exec = text(G_KEY_FILE_DESKTOP_KEY_EXEC);
                if (baseName(exec.substr(0, exec.find(' '))) == identity.process) byExecutable = icon;
            }
        }
    }
    return byName ? byName : byExecutable;
}

static std::optional<Image> namedIcon(const std::string& icon, int size)
{
    if (!icon.empty() && icon[0] == '/') return x11::loadIconFile(icon, size);
    // Entries sometimes name a file in the theme with its extension.
    std::string name = icon;
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        const size_t length = std::strlen(extension);
        if (name.size() > length && name.compare(name.size() - length, length, extension) == 0) name.resize(name.size() - length);
    }
    return x11::themedIcon({name}, size);
}

std::optional<Image> applicationIcon(int32_t pid, uint32_t window, int64_t size)
{
    if (!isRunningApplication(pid)) return std::nullopt;
    const int pixels = static_cast<int>(std::clamp<int64_t>(size, 1, 4096));
    const auto windows = applicationWindows(window);
    for (xcb_window_t w : windows)
        if (auto icon = netWmIcon(w, pixels)) return icon;
    for (xcb_window_t w : windows)
        if (auto icon = wmHintsIcon(w)) return icon;
    if (!iconLibraries()) return std::nullopt;
    if (const auto name = desktopEntryIcon(identityOf(window, pid)))
        if (auto icon = namedIcon(*name, pixels)) return icon;
    return x11::themedIcon({"application-x-executable", "application-x-generic", "exec"}, pixels);
}

bool fileExists(const std::string& path)
{
    // A path with a NUL in it names nothing: the system would read only its first part.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The content type of what is at the path, as GIO's local files report it: folders and special
// files by their kind, empty files as such (never read), others by name and, when the name
// leaves it open, by their first bytes.
static std::string contentType(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "application/octet-stream";
    if (S_ISDIR(info.st_mode)) return "inode/directory";
    if (S_ISCHR(info.st_mode)) return "inode/chardevice";
    if (S_ISBLK(info.st_mode)) return "inode/blockdevice";
    if (S_ISFIFO(info.st_mode)) return "inode/fifo";
    if (S_ISSOCK(info.st_mode)) return "inode/socket";
    if (info.st_size == 0) return "application/x-zerosize";
    const std::string name = baseName(path);
    gboolean uncertain = FALSE;
    gchar* guess = gl().g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (uncertain) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            guchar head[4096];
            const ssize_t length = ::read(fd, head, sizeof head);
            ::close(fd);
            if (length > 0) {
                gl().g_free(guess);
                guess = gl().g_content_type_guess(name.c_str(), head, static_cast<gsize>(length), nullptr);
            }
        }
    }
    std::string type = guess ? guess : "application/octet-stream";
    gl().g_free(guess);
    return type;
}

std::optional<Image> iconForFile(const std::string& path, int64_t size)
{
    if (!iconLibraries()) return std::nullopt;
    const int pixels = static_cast<int>(std::clamp<int64_t>(size, 1, 4096));
    const std::string type = contentType(path);
    std::vector<std::string> names;
    // The home folder has an icon of its own on a freedesktop desktop.
    if (type == "inode/directory") {
        char* real = ::realpath(path.c_str(), nullptr);
        char* home = ::realpath(gl().g_get_home_dir(), nullptr);
        if (real && home && std::strcmp(real, home) == 0) names.emplace_back("user-home");
        std::free(real);
        std::free(home);
    }
    if (GIcon* icon = gl().g_content_type_get_icon(type.c_str())) {
        // What G_IS_THEMED_ICON and G_THEMED_ICON do, through the loaded functions.
        if (gl().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(icon), gl().g_themed_icon_get_type()))
            for (const gchar* const* name = gl().g_themed_icon_get_names(reinterpret_cast<GThemedIcon*>(icon)); *name; ++name)
                names.emplace_back(*name);
        gl().g_object_unref(icon);
    }
    names.emplace_back(type == "inode/directory" ? "folder" : "text-x-generic");
    return x11::themedIcon(names, pixels);
}

std::optional<Image> drawImage(const Image& image, int width, int height)
{
    return codecs::resample(codecs::pixelsOf(image), width, height, codecs::Alpha::straight);
}

std::optional<std::string> pngData(const Image& image)
{
    return codecs::encodePng(image);
}

}  // namespace platform
