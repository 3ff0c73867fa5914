// Icon theme lookup as freedesktop desktops do it: the user's theme (from the XSETTINGS the
// desktop publishes, GTK's default when there is none), the themes it inherits, hicolor, then
// the unthemed pixmaps. GLib reads the theme index files; librsvg draws SVG icons and
// gdk-pixbuf loads the bitmap formats. The lookup itself is written here because the only
// library that does it is GTK's, and the agent has no toolkit.
#include "platform/x11/icon_theme.h"

#include "platform/x11/icon_libraries.h"
#include "platform/x11/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace x11 {

namespace {

// One size folder of a theme, as its group in index.theme describes it. The initial values matter:
// a group without a Type stays a threshold directory, and one without a Threshold accepts sizes
// within 2 of its own.
struct ThemeDirectory {
    std::string path;  // relative to the theme's folder
    int size = 0;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    enum class Type { fixed, scalable, threshold } type = Type::threshold;
};

// What one index.theme yields. A loaded theme has at least one root, because the index was found
// in one of them. The directories keep the order of the index, which decides between two that are
// equally far from the wanted size.
struct Theme {
    std::vector<std::string> roots;  // the theme's folder in each base directory that has it
    std::vector<ThemeDirectory> directories;
    std::vector<std::string> inherits;
};

// The best candidate of a lookup so far. A distance of 0 means that its directory serves the
// wanted size, so nothing later can beat it.
struct Found {
    std::string file;
    int distance = 0;
};

}  // namespace

// Tried in this order within one folder, so a PNG wins over an SVG or XPM of the same name there.
static constexpr const char* extensions[] = {".png", ".svg", ".xpm"};

// The icon libraries, once the public functions below have found them loaded.
static const IconLibraries& gl()
{
    // Dereferences the pointer unchecked: every path to here must first have seen iconLibraries()
    // return non-null, as loadIconFile and themedIcon do.
    return *iconLibraries();
}

// Where themes live, most personal first.
static std::vector<std::string> baseDirectories()
{
    // The order counts twice: the first base that holds a theme's index.theme supplies its
    // description, and among equally near sizes the icon of the earlier base is taken.
    std::vector<std::string> bases{std::string(gl().g_get_home_dir()) + "/.icons",
                                   std::string(gl().g_get_user_data_dir()) + "/icons"};
    for (const gchar* const* dir = gl().g_get_system_data_dirs(); *dir; ++dir) bases.push_back(std::string(*dir) + "/icons");
    return bases;
}

static bool isFile(const std::string& path)
{
    // stat follows symbolic links, so an icon that is a link to another counts as a file, while a
    // dangling link does not.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gathers the theme's folder from every base but reads only the first index.theme found, which
// then describes all of those folders. Gives nothing when no base has an index or the index cannot
// be parsed.
static std::optional<Theme> loadTheme(const std::string& name, const std::vector<std::string>& bases)
{
    // The name becomes a single folder below each base: a slash would turn it into a deeper path,
    // and an empty name would make the base itself the theme's folder.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    Theme theme;
    std::string index;
    for (const std::string& base : bases) {
        const std::string root = base + "/" + name;
        if (!isDirectory(root)) continue;
        // Kept even without an index of its own: a personal folder may merely add icons to a theme
        // that is described in a system directory.
        theme.roots.push_back(root);
        if (index.empty() && isFile(root + "/index.theme")) index = root + "/index.theme";
    }
    if (index.empty()) return std::nullopt;

    // The deleter is the function pointer looked up at run time; g_key_file_free itself appears
    // only inside decltype, which names its type without needing the library linked.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(gl().g_key_file_new(), gl().g_key_file_free);
    // Theme lists are separated by commas, not the key-file default.
    gl().g_key_file_set_list_separator(file.get(), ',');
    if (!gl().g_key_file_load_from_file(file.get(), index.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    // Empty items are dropped, so "a,,b" gives a and b. A missing key gives an empty list, which
    // leaves a theme without parents or without directories rather than failing the load.
    const auto list = [&](const char* group, const char* key) {
        std::vector<std::string> items;
        gsize count = 0;
        if (gchar** values = gl().g_key_file_get_string_list(file.get(), group, key, &count, nullptr)) {
            for (gsize i = 0; i < count; ++i)
                if (values[i][0]) items.emplace_back(values[i]);
            gl().g_strfreev(values);
        }
        return items;
    };
    // GLib returns 0 for a missing or malformed number as well as for a real 0; only the error
    // tells them apart, and only then does the fallback apply.
    const auto integer = [&](const char* group, const char* key, int fallback) {
        GError* error = nullptr;
        const int value = gl().g_key_file_get_integer(file.get(), group, key, &error);
        if (error) {
            gl().g_error_free(error);
            return fallback;
        }
        return value;
    };

    theme.inherits = list("Icon Theme", "Inherits");
    // Each entry serves both as the path of a subfolder and as the name of the group that
    // describes it.
    for (const std::string& path : list("Icon Theme", "Directories")) {
        const char* group = path.c_str();
        // Directories drawn for high-density screens only are of no use at one pixel a point.
        if (integer(group, "Scale", 1) != 1) continue;
        ThemeDirectory dir;
        dir.path = path;
        dir.size = integer(group, "Size", 0);
        if (dir.size <= 0) continue;
        // Both limits fall back to Size, so a scalable directory that states neither matches
        // exactly one size.
        dir.minSize = integer(group, "MinSize", dir.size);
        dir.maxSize = integer(group, "MaxSize", dir.size);
        dir.threshold = integer(group, "Threshold", 2);
        gchar* type = gl().g_key_file_get_string(file.get(), group, "Type", nullptr);
        if (type && std::strcmp(type, "Fixed") == 0) dir.type = ThemeDirectory::Type::fixed;
        if (type && std::strcmp(type, "Scalable") == 0) dir.type = ThemeDirectory::Type::scalable;
        gl().g_free(type);
        theme.directories.push_back(dir);
    }
    return theme;
}

// A threshold directory of size 48 with threshold 2 matches 46 to 50; a fixed one of size 48
// matches 48 alone.
static bool matchesSize(const ThemeDirectory& dir, int size)
{
    switch (dir.type) {
    case ThemeDirectory::Type::fixed: return dir.size == size;
    case ThemeDirectory::Type::scalable: return dir.minSize <= size && size <= dir.maxSize;
    case ThemeDirectory::Type::threshold: return dir.size - dir.threshold <= size && size <= dir.size + dir.threshold;
    }
    return false;
}

// How far a directory is from the size asked for. Larger icons rank before smaller ones at any
// distance: shrinking an icon keeps it sharp, enlarging one blurs it.
static int sizeDistance(const ThemeDirectory& dir, int size)
{
    if (matchesSize(dir, size)) return 0;
    const int largest = dir.type == ThemeDirectory::Type::scalable ? dir.maxSize : dir.size;
    if (largest >= size) return largest - size;
    // The offset of 1048576 puts smaller icons behind larger ones. For a wanted size of 48, a
    // fixed 64 directory is at distance 16 and a fixed 32 one at 1048592, so the 64 wins although
    // both are 16 away.
    return (1 << 20) + size - largest;
}

// Keeps the nearest directory that really contains the icon. The distance is worked out before any
// file is probed, so directories that could not improve on the best cost no file access.
static std::optional<Found> lookupInTheme(const Theme& theme, const std::string& name, int size)
{
    std::optional<Found> best;
    for (const ThemeDirectory& dir : theme.directories) {
        const int distance = sizeDistance(dir, size);
        // Equal distances are skipped too, so the earlier directory of the index wins a tie.
        if (best && best->distance <= distance) continue;
        for (const std::string& root : theme.roots) {
            for (const char* extension : extensions) {
                const std::string file = root + "/" + dir.path + "/" + name + extension;
                if (!isFile(file)) continue;
                best = Found{file, distance};
                break;
            }
            // The break above leaves only the loop over extensions. Equality here means this very
            // directory has just supplied the file, as directories no nearer than the previous
            // best were skipped, so the remaining roots need no look.
            if (best && best->distance == distance) break;
        }
        if (best && best->distance == 0) break;
    }
    return best;
}

// The icon theme the desktop publishes through XSETTINGS ("Net/IconThemeName"), as GTK
// applications read it; empty when no settings manager runs.
static std::string publishedThemeName()
{
    xcb_connection_t* c = connection();
    xcb_screen_t* s = screen();
    if (!c || !s) return {};
    int number = 0;
    // Finds the index of the default screen, since each screen has its own settings selection:
    // index 1 gives _XSETTINGS_S1.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == s->root) break;
    const xcb_atom_t selection = atom(("_XSETTINGS_S" + std::to_string(number)).c_str());
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!owner) return {};
    const xcb_window_t manager = owner->owner;
    std::free(owner);
    if (manager == XCB_WINDOW_NONE) return {};
    // The length is counted in 4-byte units, so up to 262144 bytes are read. The property is left
    // in place for other clients.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, manager, atom("_XSETTINGS_SETTINGS"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
    if (!reply) return {};
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply));
    std::string theme;
    // Layout: byte order, 3 pad, serial, count; then each setting: type, pad, name length, name
    // (padded to 4), serial, value (an integer, a length-prefixed padded string, or a colour).
    const bool bigEndian = length > 0 && data[0] == 1;
    // Reads an unsigned number in the byte order the manager declared: the bytes 1, 2 give 258 in
    // big-endian order and 513 in little-endian. It checks no bounds, so callers compare with
    // length first.
    const auto card = [&](size_t at, int bytes) -> uint32_t {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            value |= static_cast<uint32_t>(data[at + static_cast<size_t>(i)]) << shift;
        }
        return value;
    };
    // Rounds up to a multiple of 4: the 17 characters of "Net/IconThemeName" occupy 20 bytes.
    const auto padded = [](size_t n) { return (n + 3) & ~size_t{3}; };
    if (length >= 12) {
        const uint32_t count = card(8, 4);
        size_t at = 12;
        for (uint32_t i = 0; i < count && at + 4 <= length; ++i) {
            const uint8_t type = data[at];
            const size_t nameLength = card(at + 2, 2);
            const size_t nameAt = at + 4;
            // The last 4 bytes are the setting's serial, which follows the padded name and is
            // stepped over with it.
            if (nameAt + padded(nameLength) + 4 > length) break;
            const std::string name(reinterpret_cast<const char*>(data + nameAt), nameLength);
            at = nameAt + padded(nameLength) + 4;
            if (type == 0) {
                at += 4;
            } else if (type == 1) {
                if (at + 4 > length) break;
                const size_t valueLength = card(at, 4);
                // Checked without the padding, so a final string whose padding was left off is
                // still accepted; the loop condition then ends the walk.
                if (at + 4 + valueLength > length) break;
                if (name == "Net/IconThemeName") theme.assign(reinterpret_cast<const char*>(data + at + 4), valueLength);
                at += 4 + padded(valueLength);
            } else if (type == 2) {
                at += 8;
            } else {
                // The length of an unknown type's value is unknown, so the next setting cannot be
                // located. A theme name already read is kept.
                break;
            }
        }
    }
    std::free(reply);
    return theme;
}

// The user's theme, then everything it inherits, each once; hicolor last, as every theme must.
static std::vector<Theme> themeChain(const std::vector<std::string>& bases)
{
    std::string first = publishedThemeName();
    if (first.empty()) first = "Adwaita";  // GTK's default theme
    std::vector<Theme> chain;
    std::set<std::string> seen;
    std::vector<std::string> pending{first};
    // The cap bounds the work for long inheritance chains; hicolor is added after it and does not
    // count.
    while (!pending.empty() && chain.size() < 32) {
        const std::string name = pending.front();
        pending.erase(pending.begin());
        // Skipping names already seen ends inheritance cycles. Hicolor is held back even when a
        // theme lists it, so that its generic icons do not win over those of a theme still
        // pending.
        if (name == "hicolor" || !seen.insert(name).second) continue;
        if (auto theme = loadTheme(name, bases)) {
            // Parents go to the front, which makes the walk depth-first: if A inherits B and C,
            // and B inherits D, the chain is A, B, D, C. They are copied before the theme is moved
            // into the chain.
            pending.insert(pending.begin(), theme->inherits.begin(), theme->inherits.end());
            chain.push_back(std::move(*theme));
        }
    }
    if (auto hicolor = loadTheme("hicolor", bases)) chain.push_back(std::move(*hicolor));
    return chain;
}

// Cairo's premultiplied native-endian ARGB words as straight B, G, R, A bytes.
static platform::Image fromCairo(cairo_surface_t* surface)
{
    const int width = gl().cairo_image_surface_get_width(surface), height = gl().cairo_image_surface_get_height(surface);
    const int stride = gl().cairo_image_surface_get_stride(surface);
    const uint8_t* data = gl().cairo_image_surface_get_data(surface);
    platform::Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the stride, which cairo may make larger than four bytes a pixel.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            uint8_t* out = &image.bgra[(static_cast<size_t>(y) * width + x) * 4];
            for (int k = 0; k < 3; ++k) {
                const uint32_t value = (pixel >> (8 * k)) & 255;
                // Undoes the premultiplication with rounding: value 64 at alpha 128 becomes (16320
                // + 64) / 128 = 128. Alpha 0 is handled apart, as it would divide by zero, and the
                // cap keeps the result within a byte.
                out[k] = alpha ? static_cast<uint8_t>(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha)) : 0;
            }
            out[3] = static_cast<uint8_t>(alpha);
        }
    }
    return image;
}

// Draws into a square of the wanted size, so unlike loadBitmap its result has exactly that size. A
// failure to read, parse or draw gives nothing.
static std::optional<platform::Image> renderSvg(const std::string& path, int size)
{
    gchar* contents = nullptr;
    gsize length = 0;
    // Read here rather than by librsvg, whose file loading goes through GIO's virtual file
    // systems and may start desktop services.
    if (!gl().g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
    RsvgHandle* handle = gl().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(contents), length, nullptr);
    gl().g_free(contents);
    if (!handle) return std::nullopt;
    std::optional<platform::Image> image;
    cairo_surface_t* surface = gl().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    // Cairo reports a failed creation through the status, not a null pointer, so the surface is
    // destroyed below in either case.
    if (gl().cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = gl().cairo_create(surface);
        const RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
        if (gl().rsvg_handle_render_document(handle, cr, &viewport, nullptr)) {
            gl().cairo_surface_flush(surface);
            image = fromCairo(surface);
        }
        gl().cairo_destroy(cr);
    }
    gl().cairo_surface_destroy(surface);
    gl().g_object_unref(handle);
    return image;
}

// The image keeps the dimensions of the file; size only sets the box for pictures over 1024 pixels
// on a side, and that box is at least 256. A caller must expect a result of another size than it
// asked for.
static std::optional<platform::Image> loadBitmap(const std::string& path, int size)
{
    int width = 0, height = 0;
    if (!gl().gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::nullopt;
    // A huge picture is loaded already shrunk, so no icon file makes the agent allocate much.
    GdkPixbuf* pixbuf = width > 1024 || height > 1024
                            ? gl().gdk_pixbuf_new_from_file_at_size(path.c_str(), std::max(size, 256), std::max(size, 256), nullptr)
                            : gl().gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return std::nullopt;
    std::optional<platform::Image> image;
    const int channels = gl().gdk_pixbuf_get_n_channels(pixbuf);
    if (gl().gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gl().gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        (channels == 3 || channels == 4)) {
        width = gl().gdk_pixbuf_get_width(pixbuf);
        height = gl().gdk_pixbuf_get_height(pixbuf);
        const int stride = gl().gdk_pixbuf_get_rowstride(pixbuf);
        const guint8* data = gl().gdk_pixbuf_read_pixels(pixbuf);
        platform::Image out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guint8* p = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
                uint8_t* q = &out.bgra[(static_cast<size_t>(y) * width + x) * 4];
                // The pixbuf holds R, G, B and the image B, G, R. Its alpha is already straight,
                // so the colours need no division as in fromCairo; without an alpha channel the
                // pixel is opaque.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = channels == 4 ? p[3] : 255;
            }
        }
        image = std::move(out);
    }
    gl().g_object_unref(pixbuf);
    return image;
}

// Chooses the loader by the ending alone, in lower case. Missing files give nothing, which lets
// themedIcon try paths here without probing them first.
std::optional<platform::Image> loadIconFile(const std::string& path, int size)
{
    if (size < 1 || !iconLibraries() || !isFile(path)) return std::nullopt;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0) return renderSvg(path, size);
    return loadBitmap(path, size);
}

// The theme takes precedence over the name: a later name found in the user's theme beats the first
// name in an inherited one. A file that fails to load does not end the search, which goes on with
// the next name.
std::optional<platform::Image> themedIcon(const std::vector<std::string>& names, int size)
{
    // Must come before baseDirectories, which already calls GLib through gl().
    if (!iconLibraries()) return std::nullopt;
    const auto bases = baseDirectories();
    for (const Theme& theme : themeChain(bases)) {
        for (const std::string& name : names) {
            if (name.empty() || name.find('/') != std::string::npos) continue;
            if (auto found = lookupInTheme(theme, name, size))
                if (auto image = loadIconFile(found->file, size)) return image;
        }
    }
    // Icons outside any theme.
    std::vector<std::string> pixmaps;
    for (const gchar* const* dir = gl().g_get_system_data_dirs(); *dir; ++dir) pixmaps.push_back(std::string(*dir) + "/pixmaps");
    // Here the order of names decides first, then the directory, then the extension; pixmaps carry
    // no size information, so the first that loads is taken.
    for (const std::string& name : names) {
        if (name.empty() || name.find('/') != std::string::npos) continue;
        for (const std::string& dir : pixmaps)
            for (const char* extension : extensions)
                if (auto image = loadIconFile(dir + "/" + name + extension, size)) return image;
    }
    return std::nullopt;
}

}  // namespace x11
