// What the tools share: their outcome, the messages they choose from failure codes, and reading
// pixels of the latest screenshot.
#pragma once

#include "input/actions.h"
#include "mcp/arguments.h"
#include "mcp/mapping.h"
#include "platform/failure.h"
#include "protocol/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

// A tool's outcome: content for the model, and whether it reports a failure.
struct Outcome {
    std::vector<protocol::ReplyMap> content;
    bool error = false;
    std::optional<protocol::ReplyMap> structured{};
};

protocol::ReplyMap textItem(std::string text);
Outcome success(std::string text);
Outcome failure(std::string reason);
// Text content that is also the structured content.
Outcome structuredOutcome(protocol::ReplyMap structured);
// Image content of JPEG bytes, with a line about it.
Outcome imageOutcome(std::string jpeg, std::string about);

// The quality of every image a tool shows, as the encoder's fraction.
inline constexpr double imageQuality = 0.62;

std::string formatNumber(double value);
// "1 notch", "3 notches".
std::string counted(int64_t count, std::string_view one, std::string_view many);
// The characters (code points) of valid UTF-8 text.
int64_t codePoints(std::string_view text);
// "x,y" of a desktop point.
std::string pointText(platform::Point point);

// Why the desktop cannot be used at all, when that is so: the platform's advice once this
// process may not post events.
std::optional<std::string> desktopProblem();

// A reason a model can act on for an operation that failed, chosen by the failure's code: what
// to do about the desktop, a hint for an unknown key, else the failure's own detail, else what
// is known about the desktop, else what was being done.
std::string reasonFor(const platform::Failure& failed, const std::string& whatFailed);

// The failure of an action that held keys or buttons, nothing when it was done.
std::optional<Outcome> heldFailure(input::Held result);

// The image tool coordinates refer to; nothing, with the failure in `outcome`, when there is no
// screen.
std::optional<ImageFrame> imageFrame(Outcome& outcome);

// A pixel of the latest screenshot, read from two arguments, both required or (optional) both
// absent.
std::optional<platform::Point> pixelArgument(Arguments& args, const ImageFrame& image, const char* xKey, const char* yKey,
                                             bool required = true);

}  // namespace mcp
