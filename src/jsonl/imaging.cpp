#include "jsonl/imaging.h"

#include "imaging/capture.h"
#include "imaging/icons.h"
#include "imaging/screenshot.h"
#include "protocol/reply.h"

#include <cmath>
#include <limits>
#include <utility>

namespace jsonl {

using namespace protocol;

// A coordinate as a reply integer: whole points are exact, anything else is held at the limits.
static int64_t replyInteger(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 0x1p62) return std::numeric_limits<int64_t>::max() / 2;
    if (value <= -0x1p62) return std::numeric_limits<int64_t>::min() / 2;
    return static_cast<int64_t>(std::llround(value));
}

static ReplyMap rectMembers(const platform::Rect& r)
{
    return {{"x", replyInteger(r.x)}, {"y", replyInteger(r.y)}, {"w", replyInteger(r.width)}, {"h", replyInteger(r.height)}};
}

// "quality" in percent, as the encoder's fraction.
static double quality(const Request& request)
{
    return static_cast<double>(readInteger(request, "quality").value_or(62)) / 100.0;
}

// An icon reply: the PNG, or a bare failure whatever went wrong.
static Reply iconReply(platform::Result<std::string> png)
{
    if (!png) return ok(false);
    return ok(true, {{"png", Base64{std::move(*png)}}});
}

Reply handleCapture(const Request& request)
{
    const auto id = readText(request, "id");
    if (!id) return ok(false);
    auto image = imaging::captureWindow(*id, readInteger(request, "maxWidth").value_or(1280), quality(request));
    if (!image) return ok(false);
    return ok(true, {{"jpg", Base64{std::move(image->bytes)}}, {"w", int64_t{image->width}}, {"h", int64_t{image->height}}});
}

Reply handleWindowIcon(const Request& request)
{
    const auto id = readText(request, "id");
    if (!id) return ok(false);
    return iconReply(imaging::windowIconPng(*id, readInteger(request, "size").value_or(64)));
}

Reply handleFileIcon(const Request& request)
{
    const auto path = readText(request, "path");
    if (!path) return ok(false);
    return iconReply(imaging::fileIconPng(*path, readInteger(request, "size").value_or(64)));
}

Reply handleScreens(const Request&)
{
    const auto screens = imaging::listScreens();
    if (!screens) return failure(screens.error().detail);
    std::vector<ReplyMap> list;
    for (const imaging::GlobalScreen& screen : *screens) {
        ReplyMap entry = rectMembers(screen.frame);
        entry.emplace_back("visible", rectMembers(screen.visible));
        entry.emplace_back("primary", screen.primary);
        entry.emplace_back("scale", replyInteger(screen.scale));
        list.push_back(std::move(entry));
    }
    return ok(true, {{"screens", std::move(list)}});
}

// The area members of a screenshot request.
imaging::AreaRequest areaRequest(const Request& request)
{
    return {readInteger(request, "screen"), readDouble(request, "x"), readDouble(request, "y"), readDouble(request, "w"),
            readDouble(request, "h")};
}

Reply handleScreenshot(const Request& request)
{
    auto shot = imaging::screenshot(areaRequest(request), readInteger(request, "maxWidth").value_or(1280), quality(request));
    if (!shot) return failure(shot.error().detail);
    return ok(true, {{"jpg", Base64{std::move(shot->image.bytes)}},
                     {"w", int64_t{shot->image.width}},
                     {"h", int64_t{shot->image.height}},
                     {"frame", rectMembers(shot->frame)}});
}

}  // namespace jsonl
