#include "mcp/tools.h"

#include "channel/handle.h"
#include "channel/reply.h"
#include "input/input.h"
#include "mcp/mapping.h"
#include "windows/inventory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace mcp {

using channel::Reply;
using channel::ReplyMap;

// ---------------------------------------------------------------------------------------------
// The tool list. Coordinates are pixels of the latest screenshot, which every description says,
// because a model reasons about the image it was shown, not about the desktop's points.

static constexpr std::string_view toolList = R"JSON([
{"name":"screenshot","title":"Screenshot",
 "description":"Takes a JPEG screenshot of a screen: every window, menu, tooltip and panel on it, and the pointer. The pixel coordinates of this image are the coordinates that mouse_move, click, drag, scroll and cursor_position use until the next screenshot.",
 "inputSchema":{"type":"object","properties":{
  "screen":{"type":"integer","minimum":0,"description":"Screen number, 0 (the default) being the primary screen"},
  "max_width":{"type":"integer","minimum":1,"description":"Largest image width in pixels (default 1280); a smaller image costs fewer tokens"}},
  "additionalProperties":false},
 "annotations":{"title":"Screenshot","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"mouse_move","title":"Move the pointer",
 "description":"Moves the mouse pointer to pixel (x, y) of the latest screenshot, dragging if a button is held.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"}},
  "required":["x","y"],"additionalProperties":false},
 "annotations":{"title":"Move the pointer","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"click","title":"Click",
 "description":"Moves the pointer to pixel (x, y) of the latest screenshot and clicks: count 2 is a double click, 3 a triple click.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"},
  "button":{"type":"string","enum":["left","right","middle"],"description":"Mouse button (default left)"},
  "count":{"type":"integer","minimum":1,"maximum":3,"description":"1 (default), 2 for a double click, 3 for a triple click"}},
  "required":["x","y"],"additionalProperties":false},
 "annotations":{"title":"Click","readOnlyHint":false}},
{"name":"drag","title":"Drag",
 "description":"Presses the left button at pixel (x, y) of the latest screenshot, moves to (to_x, to_y) and releases it there.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Start pixel column"},
  "y":{"type":"number","description":"Start pixel row"},
  "to_x":{"type":"number","description":"End pixel column"},
  "to_y":{"type":"number","description":"End pixel row"}},
  "required":["x","y","to_x","to_y"],"additionalProperties":false},
 "annotations":{"title":"Drag","readOnlyHint":false}},
{"name":"scroll","title":"Scroll",
 "description":"Moves the pointer to pixel (x, y) of the latest screenshot and turns the mouse wheel: amount notches (default 3) up, down, left or right.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"},
  "direction":{"type":"string","enum":["up","down","left","right"]},
  "amount":{"type":"integer","minimum":1,"maximum":100,"description":"Wheel notches (default 3)"}},
  "required":["x","y","direction"],"additionalProperties":false},
 "annotations":{"title":"Scroll","readOnlyHint":false,"destructiveHint":false,"openWorldHint":false}},
{"name":"type","title":"Type text",
 "description":"Types text into the focused window as keystrokes, any Unicode included; \n presses Return. Click into the target or activate its window first.",
 "inputSchema":{"type":"object","properties":{
  "text":{"type":"string","description":"The text to type"}},
  "required":["text"],"additionalProperties":false},
 "annotations":{"title":"Type text","readOnlyHint":false}},
{"name":"key","title":"Press keys",
 "description":"Presses a key or a combination, such as \"Return\", \"ctrl+c\", \"ctrl+shift+t\", \"alt+F4\", \"Page_Down\": the keys are pressed in order and released in reverse. Modifiers: ctrl, shift, alt, super (meta, cmd, win).",
 "inputSchema":{"type":"object","properties":{
  "keys":{"type":"string","description":"Key names joined by +"}},
  "required":["keys"],"additionalProperties":false},
 "annotations":{"title":"Press keys","readOnlyHint":false}},
{"name":"cursor_position","title":"Pointer position",
 "description":"Tells where the mouse pointer is, in pixels of the latest screenshot (and in desktop points).",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "annotations":{"title":"Pointer position","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"list_windows","title":"List windows",
 "description":"Lists the open windows, front-most first: id, title, application, position and size in desktop points, whether focused or minimised. The ids are for activate_window and capture_window.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "annotations":{"title":"List windows","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"activate_window","title":"Activate a window",
 "description":"Brings a window to the front and gives it the keyboard focus.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":"string","description":"Window id from list_windows"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Activate a window","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"capture_window","title":"Capture a window",
 "description":"Takes a JPEG image of one window, even one that others cover. Its pixels are not tool coordinates: take a screenshot before clicking.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":"string","description":"Window id from list_windows"},
  "max_width":{"type":"integer","minimum":1,"description":"Largest image width in pixels (default 1280)"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Capture a window","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"settle","title":"Wait for the screen to settle",
 "description":"Waits until the screen has not changed for quiet milliseconds (default 150), at most timeout milliseconds (default 3000): use it after an action, before the next screenshot.",
 "inputSchema":{"type":"object","properties":{
  "quiet":{"type":"integer","minimum":0,"maximum":60000,"description":"Milliseconds without change (default 150)"},
  "timeout":{"type":"integer","minimum":0,"maximum":60000,"description":"Longest wait in milliseconds (default 3000)"}},
  "additionalProperties":false},
 "annotations":{"title":"Wait for the screen to settle","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"clipboard_read","title":"Read the clipboard",
 "description":"Returns the text on the clipboard (empty when it holds none).",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "annotations":{"title":"Read the clipboard","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"clipboard_write","title":"Write the clipboard",
 "description":"Puts text on the clipboard, for pasting (key ctrl+v) into any application.",
 "inputSchema":{"type":"object","properties":{
  "text":{"type":"string","description":"The text to put on the clipboard"}},
  "required":["text"],"additionalProperties":false},
 "annotations":{"title":"Write the clipboard","readOnlyHint":false,"idempotentHint":true,"openWorldHint":false}}
])JSON";

std::string_view toolListJson()
{
    // Written readably above; sent as one line.
    static const std::string minified = [] {
        simdjson::dom::parser parser;
        simdjson::dom::element list;
        if (parser.parse(simdjson::padded_string(toolList)).get(list)) return std::string("[]");
        return simdjson::minify(list);
    }();
    return minified;
}

// ---------------------------------------------------------------------------------------------
// Reading a tool's arguments. A model may send null for an optional argument or a number as
// text; both are taken in. The first problem is kept, for the reply.

namespace {

class Arguments {
public:
    explicit Arguments(simdjson::dom::object object) : object_(object) {}

    std::optional<double> number(const char* key, bool required)
    {
        auto value = find(key, required);
        if (!value) return std::nullopt;
        double number = 0;
        if (value->is_number()) {
            if (value->get_double().get(number)) return fail(key, "a number");
        } else if (!fromText(*value, number)) {
            return fail(key, "a number");
        }
        if (!std::isfinite(number)) return fail(key, "a finite number");
        return number;
    }

    std::optional<int64_t> integer(const char* key, int64_t lowest, int64_t highest)
    {
        auto number = this->number(key, false);
        if (!number) return std::nullopt;
        if (*number != std::trunc(*number) || *number < static_cast<double>(lowest) || *number > static_cast<double>(highest)) {
            problem_ = problem_.empty() ? std::string(key) + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) : problem_;
            return std::nullopt;
        }
        return static_cast<int64_t>(*number);
    }

    std::optional<std::string> text(const char* key, bool required)
    {
        auto value = find(key, required);
        if (!value) return std::nullopt;
        std::string_view text;
        if (value->get_string().get(text)) {
            fail(key, "a string");
            return std::nullopt;
        }
        return std::string(text);
    }

    std::optional<std::string> choice(const char* key, std::initializer_list<std::string_view> names, bool required)
    {
        auto value = text(key, required);
        if (!value) return std::nullopt;
        if (std::find(names.begin(), names.end(), *value) != names.end()) return value;
        std::string list;
        for (auto name : names) list += (list.empty() ? "" : ", ") + std::string(name);
        if (problem_.empty()) problem_ = std::string(key) + " must be one of " + list + ", not \"" + *value + "\"";
        return std::nullopt;
    }

    // A window id: its decimal text as list_windows gives it, or that number.
    std::optional<std::string> windowId(const char* key)
    {
        auto value = find(key, true);
        if (!value) return std::nullopt;
        std::string_view text;
        if (!value->get_string().get(text)) return std::string(text);
        uint64_t number = 0;
        if (!value->get_uint64().get(number)) return std::to_string(number);
        fail(key, "a window id from list_windows");
        return std::nullopt;
    }

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }

private:
    std::optional<simdjson::dom::element> find(const char* key, bool required)
    {
        simdjson::dom::element value;
        if (object_[key].get(value) || value.is_null()) {
            if (required && problem_.empty()) problem_ = std::string("missing argument: ") + key;
            return std::nullopt;
        }
        return value;
    }

    static bool fromText(simdjson::dom::element value, double& number)
    {
        std::string_view text;
        if (value.get_string().get(text) || text.empty() || text.size() > 64) return false;
        const std::string copy(text);
        char* end = nullptr;
        number = std::strtod(copy.c_str(), &end);
        return end == copy.c_str() + copy.size();
    }

    std::nullopt_t fail(const char* key, const char* kind)
    {
        if (problem_.empty()) problem_ = std::string(key) + " must be " + kind;
        return std::nullopt;
    }

    simdjson::dom::object object_;
    std::string problem_;
};

// A request of the JSON-lines protocol, built member by member.
class Call {
public:
    explicit Call(const char* op) { text("op", op); }

    Call& text(const char* key, std::string value)
    {
        channel::JsonValue member;
        member.kind = channel::JsonValue::Kind::string;
        member.string = std::move(value);
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    Call& number(const char* key, double value)
    {
        channel::JsonValue member;
        member.kind = channel::JsonValue::Kind::number;
        member.number = value;
        if (value == std::trunc(value) && std::abs(value) < 0x1p63) member.integer = static_cast<int64_t>(value);
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    Call& boolean(const char* key, bool value)
    {
        channel::JsonValue member;
        member.kind = channel::JsonValue::Kind::boolean;
        member.boolean = value;
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    // Served by the dispatcher, exactly as the same request line would be.
    Reply run() const { return channel::handle(request_); }

private:
    channel::Request request_;
};

bool succeeded(const Reply& reply)
{
    const auto* ok = channel::findMember(reply, "ok");
    return ok && std::holds_alternative<bool>(ok->value) && std::get<bool>(ok->value);
}

std::optional<std::string> textMember(const Reply& reply, std::string_view key)
{
    const auto* value = channel::findMember(reply, key);
    if (!value || !std::holds_alternative<std::string>(value->value)) return std::nullopt;
    return std::get<std::string>(value->value);
}

std::optional<int64_t> integerMember(const ReplyMap& reply, std::string_view key)
{
    const auto* value = channel::findMember(reply, key);
    if (!value || !std::holds_alternative<int64_t>(value->value)) return std::nullopt;
    return std::get<int64_t>(value->value);
}

ReplyMap textItem(std::string text)
{
    return ReplyMap{{"type", "text"}, {"text", std::move(text)}};
}

// A tool's outcome: content for the model, and whether it reports a failure.
struct Outcome {
    std::vector<ReplyMap> content;
    bool error = false;
    std::optional<ReplyMap> structured{};
};

Outcome success(std::string text)
{
    return {{textItem(std::move(text))}};
}

Outcome failure(std::string reason)
{
    return {{textItem(std::move(reason))}, true};
}

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Why the desktop cannot be used at all, when that is so.
std::optional<std::string> desktopProblem()
{
    const Reply permissions = Call("permissions").run();
    const auto* accessibility = channel::findMember(permissions, "accessibility");
    if (accessibility && std::holds_alternative<bool>(accessibility->value) && std::get<bool>(accessibility->value))
        return std::nullopt;
#if defined(__APPLE__)
    return std::string("not permitted: allow deskhand under Accessibility and Screen Recording in System Settings, "
                       "Privacy & Security");
#else
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::string("no X display: DISPLAY is unset");
    return std::string("no X display: cannot use DISPLAY=") + display +
           " (is its X server running with the XTEST extension, and XAUTHORITY set for it?)";
#endif
}

// A reason a model can act on for a request that failed: the reply's own "error" with a hint,
// else what is known about the desktop, else what was being done.
std::string reasonFor(const Reply& reply, const std::string& whatFailed)
{
    if (auto error = textMember(reply, "error")) {
        static constexpr std::string_view unknownKey = "unknown key: ";
        if (error->starts_with(unknownKey)) {
            const std::string hint = closestKeyName(std::string_view(*error).substr(unknownKey.size()));
            if (!hint.empty()) *error += " (did you mean " + hint + "?)";
            return *error;
        }
        if (error->starts_with("no X display")) {
            if (auto problem = desktopProblem()) return *problem;
        }
        if (*error == "unknown op") return whatFailed + ": not available in this build of deskhand";
        return *error;
    }
    if (auto problem = desktopProblem()) return *problem;
    return whatFailed;
}

// Moves the pointer to a desktop point.
std::optional<Outcome> moveTo(platform::Point point)
{
    const Reply reply = Call("moveTo").number("x", point.x).number("y", point.y).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the pointer could not be moved"));
    return std::nullopt;
}

std::optional<Outcome> button(bool down)
{
    const Reply reply = Call("mouseButton").text("button", "left").boolean("down", down).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the mouse button could not be pressed"));
    return std::nullopt;
}

std::string pointText(platform::Point point)
{
    return formatNumber(point.x) + "," + formatNumber(point.y);
}

// A pixel of the latest screenshot, read from two arguments.
struct Pixel {
    double x = 0;
    double y = 0;
};

std::optional<Pixel> pixelArgument(Arguments& args, const char* xKey, const char* yKey)
{
    const auto x = args.number(xKey, true);
    const auto y = args.number(yKey, true);
    if (!x || !y) return std::nullopt;
    return Pixel{*x, *y};
}

// The desktop points of pixels of the latest screenshot; nothing, with the failure in
// `outcome`, when there is no screen to map them to.
template <size_t N>
std::optional<std::array<platform::Point, N>> toPoints(const std::array<Pixel, N>& pixels, Outcome& outcome)
{
    const auto image = currentImageFrame();
    if (!image) {
        outcome = failure(desktopProblem().value_or("no screen to map coordinates to"));
        return std::nullopt;
    }
    std::array<platform::Point, N> points;
    for (size_t i = 0; i < N; ++i) points[i] = pixelToPoint(*image, pixels[i].x, pixels[i].y);
    return points;
}

// Image content of a "jpg" reply member, with a line about it.
Outcome imageOutcome(Reply& reply, std::string about)
{
    auto* jpg = const_cast<channel::ReplyValue*>(channel::findMember(reply, "jpg"));
    if (!jpg || !std::holds_alternative<channel::Base64>(jpg->value)) return failure("the image could not be made");
    ReplyMap image{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", std::move(std::get<channel::Base64>(jpg->value))}};
    Outcome outcome;
    outcome.content.push_back(std::move(image));
    outcome.content.push_back(textItem(std::move(about)));
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// The tools.

Outcome screenshot(Arguments& args)
{
    const auto screen = args.integer("screen", 0, 1023);
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    Call call("screenshot");
    if (screen) call.number("screen", static_cast<double>(*screen));
    if (maxWidth) call.number("maxWidth", static_cast<double>(*maxWidth));
    Reply reply = call.run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the screenshot could not be taken"));
    const auto width = integerMember(reply, "w");
    const auto height = integerMember(reply, "h");
    const auto* frameValue = channel::findMember(reply, "frame");
    if (!width || !height || *width <= 0 || *height <= 0 || !frameValue || !std::holds_alternative<ReplyMap>(frameValue->value))
        return failure("the screenshot could not be taken");
    const auto& frame = std::get<ReplyMap>(frameValue->value);
    const auto fx = integerMember(frame, "x"), fy = integerMember(frame, "y");
    const auto fw = integerMember(frame, "w"), fh = integerMember(frame, "h");
    if (!fx || !fy || !fw || !fh || *fw <= 0 || *fh <= 0) return failure("the screenshot could not be taken");
    const ImageFrame image{{static_cast<double>(*fx), static_cast<double>(*fy), static_cast<double>(*fw), static_cast<double>(*fh)}, *width, *height};
    rememberScreenshot(image);
    const std::string about = "Screenshot of screen " + std::to_string(screen.value_or(0)) + ": " + std::to_string(*width) + "x" +
        std::to_string(*height) + " pixels showing desktop points " + std::to_string(*fx) + "," + std::to_string(*fy) + " to " +
        std::to_string(*fx + *fw) + "," + std::to_string(*fy + *fh) + " (scale " + formatNumber(static_cast<double>(*fw) / static_cast<double>(*width)) +
        " points per pixel). Tool coordinates are pixels of this image from now on.";
    return imageOutcome(reply, about);
}

Outcome mouseMove(Arguments& args)
{
    const auto pixel = pixelArgument(args, "x", "y");
    if (args.failed()) return {};
    Outcome outcome;
    const auto points = toPoints<1>({*pixel}, outcome);
    if (!points) return outcome;
    const platform::Point* point = &(*points)[0];
    if (auto failed = moveTo(*point)) return *failed;
    return success("moved the pointer to desktop point " + pointText(*point));
}

Outcome click(Arguments& args)
{
    const auto pixel = pixelArgument(args, "x", "y");
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false);
    const auto count = args.integer("count", 1, 3);
    if (args.failed()) return {};
    Outcome outcome;
    const auto points = toPoints<1>({*pixel}, outcome);
    if (!points) return outcome;
    const platform::Point* point = &(*points)[0];
    const Reply reply = Call("click")
                            .text("button", buttonName.value_or("left"))
                            .number("count", static_cast<double>(count.value_or(1)))
                            .number("x", point->x)
                            .number("y", point->y)
                            .run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the click could not be made"));
    static constexpr std::array<const char*, 3> kinds{"clicked", "double-clicked", "triple-clicked"};
    return success(std::string(kinds[static_cast<size_t>(count.value_or(1) - 1)]) + " " + buttonName.value_or("left") +
                   " at desktop point " + pointText(*point));
}

Outcome drag(Arguments& args)
{
    const auto start = pixelArgument(args, "x", "y");
    const auto end = pixelArgument(args, "to_x", "to_y");
    if (args.failed()) return {};
    Outcome outcome;
    const auto points = toPoints<2>({*start, *end}, outcome);
    if (!points) return outcome;
    const platform::Point* from = &(*points)[0];
    const platform::Point* to = &(*points)[1];
    if (auto failed = moveTo(*from)) return *failed;
    if (auto failed = button(true)) return *failed;
    // Toolkits start a drag once the pointer has moved past a threshold while the button is
    // down, and follow the motion after that: a few steps, not one jump.
    constexpr int steps = 4;
    for (int step = 1; step <= steps; ++step) {
        const double t = static_cast<double>(step) / steps;
        if (auto failed = moveTo({from->x + (to->x - from->x) * t, from->y + (to->y - from->y) * t})) return *failed;
    }
    if (auto failed = button(false)) return *failed;
    return success("dragged from desktop point " + pointText(*from) + " to " + pointText(*to));
}

Outcome scroll(Arguments& args)
{
    const auto pixel = pixelArgument(args, "x", "y");
    const auto direction = args.choice("direction", {"up", "down", "left", "right"}, true);
    const auto amount = args.integer("amount", 1, 100);
    if (args.failed()) return {};
    Outcome outcome;
    const auto points = toPoints<1>({*pixel}, outcome);
    if (!points) return outcome;
    const platform::Point* point = &(*points)[0];
    if (auto failed = moveTo(*point)) return *failed;
    // 120 is one notch; up and left are positive.
    const double notches = static_cast<double>(amount.value_or(3)) * 120;
    const bool vertical = *direction == "up" || *direction == "down";
    const double sign = *direction == "up" || *direction == "left" ? 1 : -1;
    const Reply reply = Call("wheel").number(vertical ? "v" : "h", sign * notches).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the wheel could not be turned"));
    return success("scrolled " + *direction + " " + std::to_string(amount.value_or(3)) + " notches at desktop point " + pointText(*point));
}

Outcome typeText(Arguments& args)
{
    const auto text = args.text("text", true);
    if (args.failed()) return {};
    if (auto problem = desktopProblem()) return failure(*problem);
    const Reply reply = Call("text").text("text", *text).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the text could not be typed"));
    // The text itself is not repeated: it may be a password.
    return success("typed " + std::to_string(input::utf16(*text).size()) + " characters");
}

Outcome key(Arguments& args)
{
    const auto keys = args.text("keys", true);
    if (args.failed()) return {};
    const Reply reply = Call("combo").text("keys", *keys).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the keys could not be pressed"));
    return success("pressed " + *keys);
}

Outcome cursorPosition(Arguments&)
{
    Outcome outcome;
    const auto image = currentImageFrame();
    if (!image) return failure(desktopProblem().value_or("no screen to map coordinates to"));
    const Reply reply = Call("pointer").run();
    const auto* x = channel::findMember(reply, "x");
    const auto* y = channel::findMember(reply, "y");
    if (!succeeded(reply) || !x || !y || !std::holds_alternative<int64_t>(x->value) || !std::holds_alternative<int64_t>(y->value))
        return failure(reasonFor(reply, "the pointer could not be read"));
    const platform::Point point{static_cast<double>(std::get<int64_t>(x->value)), static_cast<double>(std::get<int64_t>(y->value))};
    const platform::Point pixel = pointToPixel(*image, point);
    const auto whole = [](double v) { return static_cast<int64_t>(v); };
    ReplyMap position{{"x", whole(pixel.x)}, {"y", whole(pixel.y)},
                      {"point", ReplyMap{{"x", whole(point.x)}, {"y", whole(point.y)}}}};
    const bool inside = pixel.x >= 0 && pixel.y >= 0 && pixel.x < static_cast<double>(image->width) && pixel.y < static_cast<double>(image->height);
    position.emplace_back("inScreenshot", inside);
    std::string text;
    channel::encodeReply(position, text);
    outcome = success(std::move(text));
    outcome.structured = std::move(position);
    return outcome;
}

Outcome listWindows(Arguments&)
{
    Reply reply = Call("windows").boolean("details", true).run();
    const auto* list = channel::findMember(reply, "windows");
    if (!succeeded(reply) || !list) return failure(reasonFor(reply, "the windows could not be listed"));
    ReplyMap windows{{"windows", *list}};
    std::string text;
    channel::encodeReply(windows, text);
    if (std::get<std::vector<ReplyMap>>(list->value).empty()) {
        if (auto problem = desktopProblem()) return failure(*problem);
    }
    Outcome outcome = success(std::move(text));
    outcome.structured = std::move(windows);
    return outcome;
}

// Why a request naming a window failed: the window is gone, or the desktop refused.
std::string windowReason(const Reply& reply, const std::string& id, const std::string& whatFailed)
{
    if (auto problem = desktopProblem()) return *problem;
    if (!windows::findWindow(id)) return "no window " + id + " (closed or minimised? list_windows gives the open ones)";
    return reasonFor(reply, whatFailed);
}

Outcome activateWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    if (args.failed()) return {};
    const Reply reply = Call("activate").text("id", *id).run();
    if (!succeeded(reply)) return failure(windowReason(reply, *id, "window " + *id + " could not be activated"));
    return success("activated window " + *id);
}

Outcome captureWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    Call call("capture");
    call.text("id", *id);
    if (maxWidth) call.number("maxWidth", static_cast<double>(*maxWidth));
    Reply reply = call.run();
    if (!succeeded(reply)) return failure(windowReason(reply, *id, "window " + *id + " could not be captured"));
    const auto width = integerMember(reply, "w").value_or(0);
    const auto height = integerMember(reply, "h").value_or(0);
    return imageOutcome(reply, "Window " + *id + ": " + std::to_string(width) + "x" + std::to_string(height) +
                                   " pixels. These are not tool coordinates; take a screenshot before clicking.");
}

Outcome settle(Arguments& args)
{
    const auto quiet = args.integer("quiet", 0, 60000);
    const auto timeout = args.integer("timeout", 0, 60000);
    if (args.failed()) return {};
    Call call("settle");
    if (quiet) call.number("quiet", static_cast<double>(*quiet));
    if (timeout) call.number("timeout", static_cast<double>(*timeout));
    const Reply reply = call.run();
    const auto* changed = channel::findMember(reply, "changed");
    const bool wasChanged = changed && std::holds_alternative<bool>(changed->value) && std::get<bool>(changed->value);
    if (!succeeded(reply)) {
        if (textMember(reply, "error") == "still changing")
            return failure("the screen was still changing after " + std::to_string(timeout.value_or(3000)) +
                           " ms; wait again, or take a screenshot anyway");
        return failure(reasonFor(reply, "could not wait for the screen"));
    }
    return success(wasChanged ? "the screen changed and is now quiet" : "the screen is quiet (nothing changed)");
}

Outcome clipboardRead(Arguments&)
{
    const Reply reply = Call("clipboard").run();
    const auto text = textMember(reply, "text");
    if (!succeeded(reply) || !text) return failure(reasonFor(reply, "the clipboard could not be read"));
    return success(*text);
}

Outcome clipboardWrite(Arguments& args)
{
    const auto text = args.text("text", true);
    if (args.failed()) return {};
    const Reply reply = Call("clipboard").text("text", *text).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the clipboard could not be set"));
    return success("put " + std::to_string(input::utf16(*text).size()) + " characters on the clipboard");
}

struct Tool {
    std::string_view name;
    Outcome (*run)(Arguments&);
};

constexpr Tool tools[] = {
    {"screenshot", screenshot},
    {"mouse_move", mouseMove},
    {"click", click},
    {"drag", drag},
    {"scroll", scroll},
    {"type", typeText},
    {"key", key},
    {"cursor_position", cursorPosition},
    {"list_windows", listWindows},
    {"activate_window", activateWindow},
    {"capture_window", captureWindow},
    {"settle", settle},
    {"clipboard_read", clipboardRead},
    {"clipboard_write", clipboardWrite},
};

// Releases the buttons and modifier keys that are held now but were not before, through the
// release requests a controller would send.
void releaseAddedInput(const std::set<std::string>& buttonsBefore, uint64_t flagsBefore)
{
    const std::set<std::string> buttons = input::heldButtons;
    for (const auto& name : buttons)
        if (!buttonsBefore.contains(name)) Call("mouseButton").text("button", name).boolean("down", false).run();
    for (const char* name : {"shift", "ctrl", "alt", "meta", "capslock"}) {
        const auto flag = input::modifierFlag(name);
        if (flag && (input::eventFlags & *flag) && !(flagsBefore & *flag)) Call("key").text("name", name).boolean("down", false).run();
    }
}

}  // namespace

ToolOutcome callTool(std::string_view name, simdjson::dom::object arguments)
{
    ToolOutcome result;
    const Tool* tool = nullptr;
    for (const auto& candidate : tools)
        if (candidate.name == name) tool = &candidate;
    if (!tool) {
        result.kind = ToolOutcome::Kind::unknownTool;
        result.problem = "unknown tool: " + std::string(name) + " (tools/list gives the tool names)";
        return result;
    }
    const std::set<std::string> buttonsBefore = input::heldButtons;
    const uint64_t flagsBefore = input::eventFlags;
    Arguments args(arguments);
    Outcome outcome = tool->run(args);
    if (args.failed()) {
        result.kind = ToolOutcome::Kind::invalidArguments;
        result.problem = std::string(name) + ": " + args.problem();
        return result;
    }
    if (outcome.error) releaseAddedInput(buttonsBefore, flagsBefore);
    result.result.emplace_back("content", std::move(outcome.content));
    if (outcome.structured) result.result.emplace_back("structuredContent", std::move(*outcome.structured));
    if (outcome.error) result.result.emplace_back("isError", true);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Hints for unknown key names.

static std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Edit distance with adjacent transpositions (the optimal string alignment distance).
static size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string closestKeyName(std::string_view name)
{
    // The key names a combination takes that a model is likely to misspell: the protocol's
    // names and aliases and the common X keysym names. Single letters and digits have no
    // useful neighbours.
    static constexpr std::string_view known[] = {
        "Return", "Escape", "Tab", "BackSpace", "Delete", "Insert", "Home", "End", "Page_Up", "Page_Down",
        "Left", "Right", "Up", "Down", "Print", "Menu", "Pause", "Scroll_Lock", "Num_Lock", "Caps_Lock",
        "KP_Enter", "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "ISO_Left_Tab",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
        "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
        "enter", "return", "tab", "space", "backspace", "delete", "esc", "insert", "home", "end", "pageup", "pagedown",
        "left", "right", "up", "down", "minus", "equal", "lbracket", "rbracket", "backslash", "semicolon", "quote",
        "backtick", "comma", "period", "slash", "shift", "ctrl", "control", "alt", "option", "meta", "super", "cmd",
        "command", "win", "capslock", "volumeup", "volumedown", "volumemute", "mediaplaypause", "medianext", "mediaprev",
    };
    const std::string folded = lower(name);
    if (folded.size() < 2) return {};
    std::string_view best;
    size_t bestDistance = 0, bestExact = 0;
    for (std::string_view candidate : known) {
        const size_t distance = editDistance(folded, lower(candidate));
        const size_t exact = editDistance(name, candidate);
        if (best.empty() || distance < bestDistance || (distance == bestDistance && exact < bestExact)) {
            best = candidate;
            bestDistance = distance;
            bestExact = exact;
        }
    }
    // Close enough to be the same word: one edit in short names, two in longer ones.
    const size_t allowed = folded.size() <= 4 ? 1 : 2;
    if (bestDistance == 0 && bestExact == 0) return {};
    return bestDistance <= allowed ? std::string(best) : std::string();
}

}  // namespace mcp
