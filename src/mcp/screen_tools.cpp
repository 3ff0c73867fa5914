// The screen image tools: screenshot and zoom.
#include "mcp/tool_set.h"

#include "imaging/screenshot.h"

#include <cmath>

namespace mcp {

// "scale 1.5 points per pixel", or per axis when the two differ.
static std::string scaleText(const ImageFrame& image)
{
    const std::string across = formatNumber(image.frame.width / static_cast<double>(image.width));
    const std::string down = formatNumber(image.frame.height / static_cast<double>(image.height));
    // The two are compared as formatted text, so a difference too small for formatNumber to show
    // is reported as one scale.
    if (across == down) return "scale " + across + " points per pixel";
    return "scale " + across + " points per pixel across, " + down + " down";
}

static std::string frameText(const ImageFrame& image)
{
    // The second corner is the origin plus the size: a frame of 800x600 points at 100, 50 ends at
    // 900, 650.
    return std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels showing desktop points " +
           pointText({image.frame.x, image.frame.y}) + " to " + pointText({image.frame.x + image.frame.width, image.frame.y + image.frame.height});
}

Outcome screenshot(Arguments& args)
{
    const auto screen = args.integer("screen", 0, 1023);
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    imaging::AreaRequest area;
    area.screen = screen;
    // The fallback of 1280 equals defaultMaxWidth in mapping.cpp. Keep the two equal, or
    // coordinates sent before the first screenshot would be mapped at another scale than a default
    // screenshot has.
    auto shot = imaging::screenshot(area, maxWidth.value_or(1280), imageQuality);
    if (!shot) return failure(reasonFor(shot.error(), "the screenshot could not be taken"));
    const ImageFrame image{shot->frame, shot->image.width, shot->image.height};
    // Stored only once the capture has worked, so a failed request leaves the earlier mapping in
    // force. The frame is the one the capture reports, not one worked out from the request.
    rememberScreenshot(image);
    const std::string about = "Screenshot of screen " + std::to_string(screen.value_or(0)) + ": " + frameText(image) + " (" +
                              scaleText(image) + "). Tool coordinates are pixels of this image from now on.";
    return imageOutcome(std::move(shot->image.bytes), about);
}

Outcome zoom(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto x = args.pixel("x", image->width, true, "column");
    const auto y = args.pixel("y", image->height, true, "row");
    const auto w = args.number("w", true);
    const auto h = args.number("h", true);
    if (args.failed()) return {};
    // The limit is what remains to the right of x: on an image 1280 pixels wide, x 1000 leaves at
    // most 280. Zero is refused as well, since w is a divisor further down.
    if (!within(*w, 0, static_cast<double>(image->width) - *x, false) || *w == 0)
        args.set("w must be more than 0 and at most " + formatNumber(static_cast<double>(image->width) - *x) +
                 " (the latest screenshot is " + std::to_string(image->width) + " pixels wide), not " + formatNumber(*w));
    if (!within(*h, 0, static_cast<double>(image->height) - *y, false) || *h == 0)
        args.set("h must be more than 0 and at most " + formatNumber(static_cast<double>(image->height) - *y) +
                 " (the latest screenshot is " + std::to_string(image->height) + " pixels high), not " + formatNumber(*h));
    if (args.failed()) return {};
    // Both corners are mapped and then subtracted, which gives the size in points. At 2 points per
    // pixel and a frame origin of 0, x 100 and w 50 run from 200 to 300, so area.w is 100 and the
    // width limit 101.
    const platform::Point from = pixelToPoint(*image, *x, *y);
    const platform::Point to = pixelToPoint(*image, *x + *w, *y + *h);
    imaging::AreaRequest area;
    area.x = from.x, area.y = from.y, area.w = to.x - from.x, area.h = to.y - from.y;
    // One pixel a point at most: the region at the screen's own size, never enlarged.
    auto shot = imaging::screenshot(area, static_cast<int64_t>(std::ceil(to.x - from.x)) + 1, imageQuality);
    if (!shot) return failure(reasonFor(shot.error(), "the region could not be captured"));
    // This frame is not passed to rememberScreenshot, so later coordinates still refer to the
    // screenshot.
    const ImageFrame zoomed{shot->frame, shot->image.width, shot->image.height};
    const double factor = static_cast<double>(zoomed.width) / *w;
    return imageOutcome(std::move(shot->image.bytes),
                        "Zoomed region at pixels " + pointText({*x, *y}) + " to " + pointText({*x + *w, *y + *h}) +
                            " of the latest screenshot: " + frameText(zoomed) + " (" + scaleText(zoomed) + ", " +
                            formatNumber(factor) + " times the screenshot). These are not tool coordinates: keep using the screenshot's.");
}

}  // namespace mcp
