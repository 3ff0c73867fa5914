#include "platform/x11/decorations.h"

#include "platform/x11/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace x11 {

namespace {

// A rectangle of pixels, in image or root coordinates as said where it is used.
struct Box {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

template <typename T>
static std::unique_ptr<T, decltype(&std::free)> owned(T* pointer)
{
    return {pointer, &std::free};
}

// The bands of a visible window around its client area, in image coordinates, each side on its
// own: top and bottom across the whole width, left and right between them.
static std::vector<Box> bands(int32_t width, int32_t height, const Decoration& d)
{
    const int32_t top = std::clamp(d.top, 0, height), bottom = std::clamp(d.bottom, 0, height - top);
    const int32_t left = std::clamp(d.left, 0, width), right = std::clamp(d.right, 0, width - left);
    const int32_t middle = height - top - bottom;
    std::vector<Box> result;
    if (top > 0) result.push_back({0, 0, width, top});
    if (bottom > 0) result.push_back({0, height - bottom, width, bottom});
    if (middle > 0 && left > 0) result.push_back({0, top, left, middle});
    if (middle > 0 && right > 0) result.push_back({width - right, top, right, middle});
    return result;
}

// Whether the box is black, never drawn: a pixmap's content where nothing was ever drawn, give
// or take a few stray pixels (kwin leaves one in the corner). A band drawn in black counts too,
// which is harmless: where nothing covers it the screen shows that same black.
static bool undrawn(const uint8_t* pixels, size_t stride, const Box& box)
{
    const size_t allowed = size_t(box.width) * size_t(box.height) / 64;
    size_t drawn = 0;
    for (int32_t y = box.y; y < box.y + box.height; ++y) {
        const uint8_t* pixel = pixels + size_t(y) * stride + size_t(box.x) * 4;
        for (int32_t x = 0; x < box.width; ++x, pixel += 4)
            if ((pixel[0] | pixel[1] | pixel[2]) && ++drawn > allowed) return false;
    }
    return true;
}

// What covers the top-level window on screen: the shown windows stacked above it (menus and
// tooltips too), as boxes in root coordinates, borders included. Nothing when the stacking cannot
// be read, so that no part counts as uncovered.
static std::optional<std::vector<Box>> coversAbove(xcb_connection_t* c, xcb_window_t root, xcb_window_t topLevel)
{
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The server lists the children bottom first.
    const auto at = std::find(children, children + count, topLevel);
    if (at == children + count) return std::nullopt;
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
    for (const xcb_window_t* above = at + 1; above < children + count; ++above)
        cookies.emplace_back(xcb_get_window_attributes(c, *above), xcb_get_geometry(c, *above));
    std::vector<Box> covers;
    for (const auto& [attributesCookie, geometryCookie] : cookies) {
        auto attributes = owned(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        auto geometry = owned(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        covers.push_back({geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                          geometry->height + 2 * geometry->border_width});
    }
    return covers;
}

// The spans of one row of pixels, from `left` to `right` (exclusive), that none of the boxes
// covers.
static std::vector<std::pair<int32_t, int32_t>> uncoveredSpans(int32_t row, int32_t left, int32_t right,
                                                              const std::vector<Box>& covers)
{
    std::vector<std::pair<int32_t, int32_t>> covered;
    for (const Box& cover : covers)
        if (row >= cover.y && row < cover.y + cover.height) covered.emplace_back(cover.x, cover.x + cover.width);
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<int32_t, int32_t>> spans;
    int32_t from = left;
    for (const auto& [start, end] : covered) {
        if (start > from) spans.emplace_back(from, std::min(start, right));
        from = std::max(from, end);
        if (from >= right) break;
    }
    if (from < right) spans.emplace_back(from, right);
    std::erase_if(spans, [](const auto& span) { return span.second <= span.first; });
    return spans;
}

// Whether the root's pixels come as 32-bit little-endian B, G, R, X words, as the image's do.
static bool rootPixelsAreWords(xcb_connection_t* c, const xcb_screen_t* s)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == s->root_depth) return it.data->bits_per_pixel == 32;
    return false;
}

void fillUndrawnDecorations(xcb_connection_t* c, xcb_window_t topLevel, const OuterFrame& visible, uint8_t* pixels,
                            int width, int height, size_t stride)
{
    const xcb_screen_t* s = screen();
    if (!c || !s || width != visible.width || height != visible.height) return;
    std::vector<Box> undrawnBands;
    for (const Box& band : bands(width, height, visible.decoration))
        if (undrawn(pixels, stride, band)) undrawnBands.push_back(band);
    if (undrawnBands.empty() || !rootPixelsAreWords(c, s)) return;
    const auto covers = coversAbove(c, s->root, topLevel);
    if (!covers) return;

    // Each band's part on the screen, in root coordinates, read from the root window (which the
    // compositing manager paints) with all requests sent before the first answer is awaited.
    std::vector<std::pair<Box, xcb_get_image_cookie_t>> reads;
    for (const Box& band : undrawnBands) {
        const int32_t left = std::max(visible.x + band.x, 0), top = std::max(visible.y + band.y, 0);
        const int32_t right = std::min(visible.x + band.x + band.width, int32_t(s->width_in_pixels));
        const int32_t bottom = std::min(visible.y + band.y + band.height, int32_t(s->height_in_pixels));
        if (right <= left || bottom <= top) continue;
        const Box onScreen{left, top, right - left, bottom - top};
        reads.emplace_back(onScreen, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(left), int16_t(top),
                                                   uint16_t(onScreen.width), uint16_t(onScreen.height), ~0u));
    }
    for (const auto& [box, cookie] : reads) {
        auto image = owned(xcb_get_image_reply(c, cookie, nullptr));
        if (!image || size_t(xcb_get_image_data_length(image.get())) < size_t(box.width) * size_t(box.height) * 4)
            continue;
        const uint8_t* shown = xcb_get_image_data(image.get());
        for (int32_t row = box.y; row < box.y + box.height; ++row) {
            for (const auto& [from, to] : uncoveredSpans(row, box.x, box.x + box.width, *covers)) {
                const uint8_t* source = shown + (size_t(row - box.y) * size_t(box.width) + size_t(from - box.x)) * 4;
                uint8_t* target = pixels + size_t(row - visible.y) * stride + size_t(from - visible.x) * 4;
                std::memcpy(target, source, size_t(to - from) * 4);
            }
        }
    }
}

}  // namespace x11
