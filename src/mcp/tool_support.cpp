#include "mcp/tool_support.h"

#include "mcp/key_names.h"
#include "platform/screens.h"
#include "platform/windows.h"
#include "protocol/reply.h"

#include <algorithm>

namespace mcp {

using protocol::ReplyMap;

ReplyMap textItem(std::string text)
{
    return ReplyMap{{"type", "text"}, {"text", std::move(text)}};
}

Outcome success(std::string text)
{
    return {{textItem(std::move(text))}};
}

Outcome failure(std::string reason)
{
    return {{textItem(std::move(reason))}, true};
}

Outcome structuredOutcome(ReplyMap structured)
{
    std::string text;
    protocol::encodeReply(structured, text);
    Outcome outcome = success(std::move(text));
    outcome.structured = std::move(structured);
    return outcome;
}

Outcome imageOutcome(std::string jpeg, std::string about)
{
    Outcome outcome;
    outcome.content.push_back(ReplyMap{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", protocol::Base64{std::move(jpeg)}}});
    outcome.content.push_back(textItem(std::move(about)));
    return outcome;
}

std::string formatNumber(double value)
{
    return Arguments::formatted(value);
}

std::string counted(int64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int64_t codePoints(std::string_view text)
{
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::string pointText(platform::Point point)
{
    return formatNumber(point.x) + "," + formatNumber(point.y);
}

std::optional<std::string> desktopProblem()
{
    if (platform::mayControlWindows(false)) return std::nullopt;
    return platform::desktopAdvice();
}

std::string reasonFor(const platform::Failure& failed, const std::string& whatFailed)
{
    using platform::Fault;
    if (failed.code == Fault::noDesktop) {
        if (auto problem = desktopProblem()) return *problem;
    }
    if (failed.code == Fault::invalid && !failed.subject.empty()) {
        const std::string hint = closestKeyName(failed.subject);
        if (!hint.empty()) return failed.detail + " (did you mean " + hint + "?)";
    }
    if (!failed.detail.empty()) return failed.detail;
    if (auto problem = desktopProblem()) return *problem;
    return whatFailed;
}

std::optional<Outcome> heldFailure(input::Held result)
{
    switch (result) {
    case input::Held::done: break;
    case input::Held::failed: return failure("keys could not be pressed");
    case input::Held::cancelled: return failure("cancelled");
    case input::Held::stopped: return failure("stopped");
    case input::Held::lost: return failure(desktopProblem().value_or("the pointer's events could not be posted"));
    }
    return std::nullopt;
}

std::optional<ImageFrame> imageFrame(Outcome& outcome)
{
    auto image = currentImageFrame();
    if (!image) outcome = failure(desktopProblem().value_or("no screen to map coordinates to"));
    return image;
}

std::optional<platform::Point> pixelArgument(Arguments& args, const ImageFrame& image, const char* xKey, const char* yKey,
                                             bool required)
{
    if (!required && !args.has(xKey) && !args.has(yKey)) return std::nullopt;
    if (!required && args.has(xKey) != args.has(yKey)) {
        args.set(std::string(xKey) + " and " + yKey + " go together: give both or neither");
        return std::nullopt;
    }
    const auto x = args.pixel(xKey, image.width, true, "column");
    const auto y = args.pixel(yKey, image.height, true, "row");
    if (!x || !y) return std::nullopt;
    return pixelToPoint(image, *x, *y);
}

}  // namespace mcp
