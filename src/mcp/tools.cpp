#include "mcp/tools.h"

#include "clipboard/clipboard.h"
#include "imaging/capture.h"
#include "imaging/screenshot.h"
#include "operations/cancel.h"
#include "jsonl/handle.h"
#include "protocol/reply.h"
#include "input/actions.h"
#include "input/input.h"
#include "mcp/mapping.h"
#include "platform/windows.h"
#include "platform/failure.h"
#include "platform/screens.h"
#include "settle/settle.h"
#include "windows/inventory.h"
#include "windows/placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace mcp {

using protocol::Reply;
using protocol::ReplyMap;

// ---------------------------------------------------------------------------------------------
// The tool list. Coordinates are pixels of the latest screenshot, which every description says,
// because a model reasons about the image it was shown, not about the desktop's points.

static constexpr std::string_view toolList = R"JSON([
{"name":"screenshot","title":"Screenshot",
 "description":"Takes a JPEG screenshot of a screen: every window, menu, tooltip and panel on it, and the pointer. The pixel coordinates of this image are the coordinates that mouse_move, click, drag, scroll, mouse_down, mouse_up, zoom and cursor_position use until the next screenshot.",
 "inputSchema":{"type":"object","properties":{
  "screen":{"type":"integer","minimum":0,"maximum":1023,"description":"Screen number, 0 (the default) being the primary screen"},
  "max_width":{"type":"integer","minimum":1,"maximum":100000,"description":"Largest image width in pixels (default 1280); a smaller image costs fewer tokens"}},
  "additionalProperties":false},
 "annotations":{"title":"Screenshot","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"zoom","title":"Zoom in",
 "description":"Takes a JPEG of a region of the latest screenshot at up to the screen's full resolution, to read small text or details. x, y, w and h are pixels of the latest screenshot; the zoomed image's pixels are not tool coordinates.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Left pixel column of the region in the latest screenshot"},
  "y":{"type":"number","description":"Top pixel row of the region in the latest screenshot"},
  "w":{"type":"number","exclusiveMinimum":0,"description":"Width of the region in pixels of the latest screenshot"},
  "h":{"type":"number","exclusiveMinimum":0,"description":"Height of the region in pixels of the latest screenshot"}},
  "required":["x","y","w","h"],"additionalProperties":false},
 "annotations":{"title":"Zoom in","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"mouse_move","title":"Move the pointer",
 "description":"Moves the mouse pointer to pixel (x, y) of the latest screenshot, dragging if a button is held (mouse_down).",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"}},
  "required":["x","y"],"additionalProperties":false},
 "annotations":{"title":"Move the pointer","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"click","title":"Click",
 "description":"Moves the pointer to pixel (x, y) of the latest screenshot and clicks: count 2 is a double click, 3 a triple click; modifiers such as \"shift\" or \"ctrl+shift\" are held during the click.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"},
  "button":{"type":"string","enum":["left","right","middle"],"description":"Mouse button (default left)"},
  "count":{"type":"integer","minimum":1,"maximum":3,"description":"1 (default), 2 for a double click, 3 for a triple click"},
  "modifiers":{"type":"string","description":"Keys held during the click, joined by +: shift, ctrl, alt, super"}},
  "required":["x","y"],"additionalProperties":false},
 "annotations":{"title":"Click","readOnlyHint":false}},
{"name":"mouse_down","title":"Press a mouse button",
 "description":"Presses a mouse button and keeps it held, at pixel (x, y) of the latest screenshot if given: mouse_move then drags, mouse_up releases.",
 "inputSchema":{"type":"object","properties":{
  "button":{"type":"string","enum":["left","right","middle"],"description":"Mouse button (default left)"},
  "x":{"type":"number","description":"Pixel column in the latest screenshot (with y)"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot (with x)"}},
  "additionalProperties":false},
 "annotations":{"title":"Press a mouse button","readOnlyHint":false}},
{"name":"mouse_up","title":"Release a mouse button",
 "description":"Releases a mouse button that mouse_down pressed, at pixel (x, y) of the latest screenshot if given.",
 "inputSchema":{"type":"object","properties":{
  "button":{"type":"string","enum":["left","right","middle"],"description":"Mouse button (default left)"},
  "x":{"type":"number","description":"Pixel column in the latest screenshot (with y)"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot (with x)"}},
  "additionalProperties":false},
 "annotations":{"title":"Release a mouse button","readOnlyHint":false}},
{"name":"drag","title":"Drag",
 "description":"Presses a mouse button (default left) at pixel (x, y) of the latest screenshot, moves to (to_x, to_y) at a pace applications follow, drag and drop included, and releases it there; modifiers are held throughout.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Start pixel column"},
  "y":{"type":"number","description":"Start pixel row"},
  "to_x":{"type":"number","description":"End pixel column"},
  "to_y":{"type":"number","description":"End pixel row"},
  "button":{"type":"string","enum":["left","right","middle"],"description":"Mouse button (default left)"},
  "modifiers":{"type":"string","description":"Keys held during the drag, joined by +: shift, ctrl, alt, super"},
  "duration":{"type":"integer","minimum":0,"maximum":60000,"description":"Milliseconds the move takes (a default pace when absent)"}},
  "required":["x","y","to_x","to_y"],"additionalProperties":false},
 "annotations":{"title":"Drag","readOnlyHint":false}},
{"name":"scroll","title":"Scroll",
 "description":"Moves the pointer to pixel (x, y) of the latest screenshot and turns the mouse wheel: amount notches (default 3) up, down, left or right; modifiers (such as \"ctrl\" to zoom) are held while it turns.",
 "inputSchema":{"type":"object","properties":{
  "x":{"type":"number","description":"Pixel column in the latest screenshot"},
  "y":{"type":"number","description":"Pixel row in the latest screenshot"},
  "direction":{"type":"string","enum":["up","down","left","right"]},
  "amount":{"type":"integer","minimum":1,"maximum":100,"description":"Wheel notches (default 3)"},
  "modifiers":{"type":"string","description":"Keys held while the wheel turns, joined by +: shift, ctrl, alt, super"}},
  "required":["x","y","direction"],"additionalProperties":false},
 "annotations":{"title":"Scroll","readOnlyHint":false,"destructiveHint":false,"openWorldHint":false}},
{"name":"type","title":"Type text",
 "description":"Types text into the focused window as keystrokes, any Unicode included; \n presses Return. Click into the target or activate its window first.",
 "inputSchema":{"type":"object","properties":{
  "text":{"type":"string","description":"The text to type"}},
  "required":["text"],"additionalProperties":false},
 "annotations":{"title":"Type text","readOnlyHint":false}},
{"name":"key","title":"Press keys",
 "description":"Presses a key or a combination, such as \"Return\", \"ctrl+c\", \"ctrl+shift+t\", \"alt+F4\", \"Page_Down\", \"ä\": the keys are pressed in order and released in reverse. Several separated by spaces (\"Down Down Return\") are pressed one after another, the whole sequence repeat times. Modifiers, in any case: ctrl, shift, alt, super (meta, cmd, win).",
 "inputSchema":{"type":"object","properties":{
  "keys":{"type":"string","description":"Key names joined by +; several combinations separated by spaces"},
  "repeat":{"type":"integer","minimum":1,"maximum":100,"description":"How many times to press the keys (default 1)"}},
  "required":["keys"],"additionalProperties":false},
 "annotations":{"title":"Press keys","readOnlyHint":false}},
{"name":"hold_key","title":"Hold keys",
 "description":"Presses a key or a combination as key does (\"shift\", \"ctrl+a\"), holds it for duration milliseconds, then releases it.",
 "inputSchema":{"type":"object","properties":{
  "keys":{"type":"string","description":"Key names joined by +"},
  "duration":{"type":"integer","minimum":0,"maximum":60000,"description":"Milliseconds to hold the keys"}},
  "required":["keys","duration"],"additionalProperties":false},
 "annotations":{"title":"Hold keys","readOnlyHint":false}},
{"name":"wait","title":"Wait",
 "description":"Waits duration milliseconds, for an application to get on with its work.",
 "inputSchema":{"type":"object","properties":{
  "duration":{"type":"integer","minimum":0,"maximum":60000,"description":"Milliseconds to wait"}},
  "required":["duration"],"additionalProperties":false},
 "annotations":{"title":"Wait","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"cursor_position","title":"Pointer position",
 "description":"Tells where the mouse pointer is, in pixels of the latest screenshot (and in desktop points).",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "outputSchema":{"type":"object","properties":{
  "x":{"type":"integer","description":"Pixel column in the latest screenshot"},
  "y":{"type":"integer","description":"Pixel row in the latest screenshot"},
  "point":{"type":"object","properties":{"x":{"type":"integer"},"y":{"type":"integer"}},"required":["x","y"],"description":"Desktop point"},
  "inScreenshot":{"type":"boolean","description":"Whether the pointer is inside the latest screenshot"}},
  "required":["x","y","point","inScreenshot"]},
 "annotations":{"title":"Pointer position","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"list_windows","title":"List windows",
 "description":"Lists the open windows, front-most first: id, title, application, position and size in desktop points, whether focused or minimised. The ids are for activate_window and capture_window.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "outputSchema":{"type":"object","properties":{
  "windows":{"type":"array","items":{"type":"object","properties":{
   "id":{"type":"string"},"title":{"type":"string"},"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"},
   "focused":{"type":"boolean"},"minimized":{"type":"boolean"}},
   "required":["id"]}}},
  "required":["windows"]},
 "annotations":{"title":"List windows","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"activate_window","title":"Activate a window",
 "description":"Brings a window to the front, un-minimised, and gives it the keyboard focus.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":["string","integer"],"description":"Window id from list_windows"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Activate a window","readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"capture_window","title":"Capture a window",
 "description":"Takes a JPEG image of one window, even one that others cover. Its pixels are not tool coordinates: take a screenshot before clicking.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":["string","integer"],"description":"Window id from list_windows"},
  "max_width":{"type":"integer","minimum":1,"maximum":100000,"description":"Largest image width in pixels (default 1280)"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Capture a window","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"settle","title":"Wait for the screen to settle",
 "description":"Waits until the screen has not changed for quiet milliseconds (default 150), at most timeout milliseconds (default 3000): use it after an action, before the next screenshot. With until \"change\" it waits for the first change instead. A blinking text caret does not count as a change.",
 "inputSchema":{"type":"object","properties":{
  "quiet":{"type":"integer","minimum":0,"maximum":60000,"description":"Milliseconds without change (default 150)"},
  "timeout":{"type":"integer","minimum":0,"maximum":60000,"description":"Longest wait in milliseconds (default 3000)"},
  "until":{"type":"string","enum":["quiet","change"],"description":"quiet (default): until nothing changes for quiet ms; change: until something changes"},
  "min_area":{"type":"integer","minimum":0,"maximum":1000000,"description":"Pixels a change must cover to count (default 100, so that a blinking text caret does not); 0 counts every change"}},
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
// Reading a tool's arguments, strictly: each must have the schema's type and a possible value,
// and null counts as a wrong type. The first problem is kept, for the reply.

static size_t editDistance(std::string_view a, std::string_view b);
static std::string lower(std::string_view text);

namespace {

// The argument names each tool's input schema lists, read from the tool list itself.
const std::vector<std::string>* schemaArguments(std::string_view tool)
{
    static const auto table = [] {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        simdjson::dom::parser parser;
        simdjson::dom::array list;
        if (parser.parse(simdjson::padded_string(toolListJson())).get_array().get(list)) return out;
        for (auto tool : list) {
            std::string_view name;
            simdjson::dom::object properties;
            if (tool["name"].get_string().get(name) || tool["inputSchema"]["properties"].get_object().get(properties)) continue;
            std::vector<std::string> keys;
            for (auto field : properties) keys.emplace_back(field.key);
            out.emplace_back(std::string(name), std::move(keys));
        }
        return out;
    }();
    for (const auto& [name, keys] : table)
        if (name == tool) return &keys;
    return nullptr;
}

// The limits of a number: lowest <= value <= highest, or lowest <= value < highest when the top
// is open. Written so that NaN is outside any limits.
bool within(double value, double lowest, double highest, bool openTop)
{
    return value >= lowest && (openTop ? value < highest : value <= highest);
}

class Arguments {
public:
    explicit Arguments(simdjson::dom::object object) : object_(object) {}

    // Names no argument of the tool: each is a problem, with the closest known name as a hint.
    void checkNames(const std::vector<std::string>& known)
    {
        for (auto field : object_) {
            const std::string_view key = field.key;
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            std::string problem = "unknown argument " + std::string(key);
            std::string_view best;
            size_t bestDistance = 3;
            for (const auto& name : known) {
                const size_t distance = editDistance(lower(key), name);
                if (distance < bestDistance) best = name, bestDistance = distance;
            }
            if (!best.empty()) problem += " (did you mean " + std::string(best) + "?)";
            else if (known.empty()) problem += " (it takes no arguments)";
            else {
                std::string list;
                for (const auto& name : known) list += (list.empty() ? "" : ", ") + name;
                problem += " (it takes " + list + ")";
            }
            set(problem);
            return;
        }
    }

    bool has(const char* key) const
    {
        simdjson::dom::element value;
        return !object_[key].get(value);
    }

    std::optional<double> number(const char* key, bool required)
    {
        auto value = find(key, required);
        if (!value) return std::nullopt;
        double number = 0;
        // Every use bounds the number (within), which NaN and the infinities never pass.
        if (!value->is_number() || value->get_double().get(number)) return fail(key, "a number");
        return number;
    }

    // A whole number from lowest to highest; 2.0 is whole, 2.5 is not.
    std::optional<int64_t> integer(const char* key, int64_t lowest, int64_t highest, bool required = false)
    {
        auto value = find(key, required);
        if (!value) return std::nullopt;
        double number = 0;
        if (!value->is_number() || value->get_double().get(number) || number != std::trunc(number) ||
            !within(number, static_cast<double>(lowest), static_cast<double>(highest), false)) {
            set(std::string(key) + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                (value->is_number() ? ", not " + simdjson::minify(*value) : ""));
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }

    // A coordinate of the latest screenshot: at least 0 and less than its size on that axis.
    std::optional<double> pixel(const char* key, int64_t size, bool required, const char* axis)
    {
        auto value = number(key, required);
        if (!value) return std::nullopt;
        if (!within(*value, 0, static_cast<double>(size), true)) {
            set(std::string(key) + " is outside the latest screenshot: a pixel " + axis + " must be at least 0 and less than " +
                std::to_string(size) + ", not " + formatted(*value));
            return std::nullopt;
        }
        return value;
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
        set(std::string(key) + " must be one of " + list + ", not \"" + *value + "\"");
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
    // Keeps the first problem.
    void set(std::string problem)
    {
        if (problem_.empty()) problem_ = std::move(problem);
    }

    static std::string formatted(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }

private:
    std::optional<simdjson::dom::element> find(const char* key, bool required)
    {
        simdjson::dom::element value;
        if (object_[key].get(value)) {
            if (required) set(std::string("missing argument: ") + key);
            return std::nullopt;
        }
        return value;
    }

    std::nullopt_t fail(const char* key, const char* kind)
    {
        set(std::string(key) + " must be " + kind);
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
        protocol::JsonValue member;
        member.kind = protocol::JsonValue::Kind::string;
        member.string = std::move(value);
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    Call& number(const char* key, double value)
    {
        protocol::JsonValue member;
        member.kind = protocol::JsonValue::Kind::number;
        member.number = value;
        if (value == std::trunc(value) && std::abs(value) < 0x1p63) member.integer = static_cast<int64_t>(value);
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    Call& boolean(const char* key, bool value)
    {
        protocol::JsonValue member;
        member.kind = protocol::JsonValue::Kind::boolean;
        member.boolean = value;
        request_.members.emplace_back(key, std::move(member));
        return *this;
    }

    // Served by the dispatcher, exactly as the same request line would be.
    Reply run() const { return jsonl::handle(request_); }

private:
    protocol::Request request_;
};

bool succeeded(const Reply& reply)
{
    const auto* ok = protocol::findMember(reply, "ok");
    return ok && std::holds_alternative<bool>(ok->value) && std::get<bool>(ok->value);
}

std::optional<std::string> textMember(const Reply& reply, std::string_view key)
{
    const auto* value = protocol::findMember(reply, key);
    if (!value || !std::holds_alternative<std::string>(value->value)) return std::nullopt;
    return std::get<std::string>(value->value);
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
    return Arguments::formatted(value);
}

// "1 notch", "3 notches".
std::string counted(int64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The characters (code points) of valid UTF-8 text.
int64_t codePoints(std::string_view text)
{
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Why the desktop cannot be used at all, when that is so: the platform's advice once this
// process may not post events.
std::optional<std::string> desktopProblem()
{
    if (platform::mayControlWindows(false)) return std::nullopt;
    return platform::desktopAdvice();
}

// A reason a model can act on for an operation that failed, chosen by the failure's code: what
// to do about the desktop, a hint for an unknown key, else the failure's own detail, else what
// is known about the desktop, else what was being done.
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

// Image content of JPEG bytes, with a line about it.
Outcome imageOutcome(std::string jpeg, std::string about)
{
    Outcome outcome;
    outcome.content.push_back(ReplyMap{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", protocol::Base64{std::move(jpeg)}}});
    outcome.content.push_back(textItem(std::move(about)));
    return outcome;
}

// The quality of every image a tool shows, as the encoder's fraction.
constexpr double imageQuality = 0.62;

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

std::optional<Outcome> button(const std::string& name, bool down)
{
    const Reply reply = Call("mouseButton").text("button", name).boolean("down", down).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, down ? "the mouse button could not be pressed" : "the mouse button could not be released"));
    return std::nullopt;
}

std::string pointText(platform::Point point)
{
    return formatNumber(point.x) + "," + formatNumber(point.y);
}

// The image tool coordinates refer to; nothing, with the failure in `outcome`, when there is no
// screen.
std::optional<ImageFrame> imageFrame(Outcome& outcome)
{
    auto image = currentImageFrame();
    if (!image) outcome = failure(desktopProblem().value_or("no screen to map coordinates to"));
    return image;
}

// A pixel of the latest screenshot, read from two arguments, both required or (optional) both
// absent.
std::optional<platform::Point> pixelArgument(Arguments& args, const ImageFrame& image, const char* xKey, const char* yKey,
                                             bool required = true)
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

// The modifier keys of a "modifiers" argument ("shift", "Ctrl+Shift"), as the names of "key":
// any case, with the usual aliases; "" holds none.
std::optional<std::vector<std::string>> modifiersArgument(Arguments& args)
{
    const auto text = args.text("modifiers", false);
    if (!text) return std::vector<std::string>{};
    std::vector<std::string> names;
    if (text->empty()) return names;
    size_t start = 0;
    while (true) {
        const size_t end = text->find('+', start);
        const std::string name = lower(std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        static constexpr std::pair<std::string_view, std::string_view> known[] = {
            {"shift", "shift"}, {"ctrl", "ctrl"},  {"control", "ctrl"}, {"alt", "alt"},     {"option", "alt"},
            {"super", "meta"},  {"meta", "meta"},  {"cmd", "meta"},     {"command", "meta"}, {"win", "meta"},
        };
        const auto found = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return k.first == name; });
        if (name.empty()) {
            args.set("modifiers has an empty key name in \"" + *text + "\"");
            return std::nullopt;
        }
        if (found == std::end(known)) {
            args.set("modifiers: " + name + " is no modifier (they are shift, ctrl, alt, super)");
            return std::nullopt;
        }
        if (std::find(names.begin(), names.end(), found->second) == names.end()) names.emplace_back(found->second);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

// Holds modifier keys down for the length of an action, through "key" requests, and releases
// them again; one already held stays as it was.
class HeldModifiers {
public:
    explicit HeldModifiers(const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            const auto modifier = input::modifierOf(name);
            if (modifier && input::state().modifiers.has(*modifier)) continue;
            const Reply reply = Call("key").text("name", name).boolean("down", true).run();
            if (!succeeded(reply)) {
                failed_ = failure(reasonFor(reply, name + " could not be pressed"));
                return;
            }
            pressed_.push_back(name);
        }
    }
    ~HeldModifiers() { release(); }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

    const std::optional<Outcome>& failed() const { return failed_; }

    void release()
    {
        for (auto it = pressed_.rbegin(); it != pressed_.rend(); ++it) Call("key").text("name", *it).boolean("down", false).run();
        pressed_.clear();
    }

private:
    std::vector<std::string> pressed_;
    std::optional<Outcome> failed_;
};

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : "+") + name;
    return text;
}

std::string withModifiers(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += (text.empty() ? " with " : "+") + name;
    return text.empty() ? text : text + " held";
}

// "scale 1.5 points per pixel", or per axis when the two differ.
std::string scaleText(const ImageFrame& image)
{
    const std::string across = formatNumber(image.frame.width / static_cast<double>(image.width));
    const std::string down = formatNumber(image.frame.height / static_cast<double>(image.height));
    if (across == down) return "scale " + across + " points per pixel";
    return "scale " + across + " points per pixel across, " + down + " down";
}

std::string frameText(const ImageFrame& image)
{
    return std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels showing desktop points " +
           pointText({image.frame.x, image.frame.y}) + " to " + pointText({image.frame.x + image.frame.width, image.frame.y + image.frame.height});
}

// ---------------------------------------------------------------------------------------------
// The tools.

Outcome screenshot(Arguments& args)
{
    const auto screen = args.integer("screen", 0, 1023);
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    imaging::AreaRequest area;
    area.screen = screen;
    auto shot = imaging::screenshot(area, maxWidth.value_or(1280), imageQuality);
    if (!shot) return failure(reasonFor(shot.error(), "the screenshot could not be taken"));
    const ImageFrame image{shot->frame, shot->image.width, shot->image.height};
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
    if (!within(*w, 0, static_cast<double>(image->width) - *x, false) || *w == 0)
        args.set("w must be more than 0 and at most " + formatNumber(static_cast<double>(image->width) - *x) +
                 " (the latest screenshot is " + std::to_string(image->width) + " pixels wide), not " + formatNumber(*w));
    if (!within(*h, 0, static_cast<double>(image->height) - *y, false) || *h == 0)
        args.set("h must be more than 0 and at most " + formatNumber(static_cast<double>(image->height) - *y) +
                 " (the latest screenshot is " + std::to_string(image->height) + " pixels high), not " + formatNumber(*h));
    if (args.failed()) return {};
    const platform::Point from = pixelToPoint(*image, *x, *y);
    const platform::Point to = pixelToPoint(*image, *x + *w, *y + *h);
    imaging::AreaRequest area;
    area.x = from.x, area.y = from.y, area.w = to.x - from.x, area.h = to.y - from.y;
    // One pixel a point at most: the region at the screen's own size, never enlarged.
    auto shot = imaging::screenshot(area, static_cast<int64_t>(std::ceil(to.x - from.x)) + 1, imageQuality);
    if (!shot) return failure(reasonFor(shot.error(), "the region could not be captured"));
    const ImageFrame zoomed{shot->frame, shot->image.width, shot->image.height};
    const double factor = static_cast<double>(zoomed.width) / *w;
    return imageOutcome(std::move(shot->image.bytes),
                        "Zoomed region at pixels " + pointText({*x, *y}) + " to " + pointText({*x + *w, *y + *h}) +
                            " of the latest screenshot: " + frameText(zoomed) + " (" + scaleText(zoomed) + ", " +
                            formatNumber(factor) + " times the screenshot). These are not tool coordinates: keep using the screenshot's.");
}

Outcome mouseMove(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    if (args.failed()) return {};
    if (auto failed = moveTo(*point)) return *failed;
    return success("moved the pointer to desktop point " + pointText(*point));
}

Outcome click(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false);
    const auto count = args.integer("count", 1, 3);
    const auto modifiers = modifiersArgument(args);
    if (args.failed()) return {};
    Call call("click");
    call.text("button", buttonName.value_or("left"))
        .number("count", static_cast<double>(count.value_or(1)))
        .number("x", point->x)
        .number("y", point->y);
    if (!modifiers->empty()) call.text("modifiers", joined(*modifiers));
    const Reply reply = call.run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the click could not be made"));
    static constexpr std::array<const char*, 3> kinds{"clicked", "double-clicked", "triple-clicked"};
    return success(std::string(kinds[static_cast<size_t>(count.value_or(1) - 1)]) + " " + buttonName.value_or("left") +
                   " at desktop point " + pointText(*point) + withModifiers(*modifiers));
}

Outcome mouseButton(Arguments& args, bool down)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false).value_or("left");
    const auto point = pixelArgument(args, *image, "x", "y", false);
    if (args.failed()) return {};
    if (point) {
        if (auto failed = moveTo(*point)) return *failed;
    }
    if (auto failed = button(buttonName, down)) return *failed;
    const std::string where = point ? " at desktop point " + pointText(*point) : " where the pointer is";
    return success((down ? "pressed " : "released ") + buttonName + where +
                   (down ? "; it stays held until mouse_up" : ""));
}

Outcome mouseDown(Arguments& args)
{
    return mouseButton(args, true);
}

Outcome mouseUp(Arguments& args)
{
    return mouseButton(args, false);
}

Outcome drag(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto from = pixelArgument(args, *image, "x", "y");
    const auto to = pixelArgument(args, *image, "to_x", "to_y");
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false).value_or("left");
    const auto modifiers = modifiersArgument(args);
    const auto duration = args.integer("duration", 0, 60000);
    if (args.failed()) return {};
    Call call("drag");
    call.number("x", from->x).number("y", from->y).number("toX", to->x).number("toY", to->y).text("button", buttonName);
    if (!modifiers->empty()) call.text("modifiers", joined(*modifiers));
    if (duration) call.number("duration", static_cast<double>(*duration));
    const Reply reply = call.run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the drag could not be made"));
    return success("dragged " + buttonName + " from desktop point " + pointText(*from) + " to " + pointText(*to) + withModifiers(*modifiers));
}

Outcome scroll(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    const auto direction = args.choice("direction", {"up", "down", "left", "right"}, true);
    const auto amount = args.integer("amount", 1, 100);
    const auto modifiers = modifiersArgument(args);
    if (args.failed()) return {};
    HeldModifiers held(*modifiers);
    if (held.failed()) return *held.failed();
    if (auto failed = moveTo(*point)) return *failed;
    // 120 is one notch; up and left are positive.
    const double notches = static_cast<double>(amount.value_or(3)) * 120;
    const bool vertical = *direction == "up" || *direction == "down";
    const double sign = *direction == "up" || *direction == "left" ? 1 : -1;
    const Reply reply = Call("wheel").number(vertical ? "v" : "h", sign * notches).run();
    held.release();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the wheel could not be turned"));
    return success("scrolled " + *direction + " " + counted(amount.value_or(3), "notch", "notches") + " at desktop point " +
                   pointText(*point) + withModifiers(*modifiers));
}

Outcome typeText(Arguments& args)
{
    const auto text = args.text("text", true);
    if (args.failed()) return {};
    if (auto problem = desktopProblem()) return failure(*problem);
    const Reply reply = Call("text").text("text", *text).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the text could not be typed"));
    // The text itself is not repeated: it may be a password.
    return success("typed " + counted(codePoints(*text), "character", "characters"));
}

// One step of a "keys" argument: a combination for "combo", or a lone character to type.
struct KeyStep {
    std::string combo;
    std::string character;
};

// A key name as "combo" takes it: the agent's names and aliases in any case ("Ctrl", "ENTER"),
// keysym names as spelled.
std::string comboName(std::string_view name)
{
    static constexpr std::string_view aliases[] = {"control", "option", "super", "cmd", "command", "win", "return", "esc"};
    const std::string folded = lower(name);
    // "ctrl+C" is ctrl and the c key.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return folded;
    if (folded.size() > 1 && (input::isKeyName(folded) || input::isMediaKey(folded) ||
                              std::find(std::begin(aliases), std::end(aliases), folded) != std::end(aliases)))
        return folded;
    return std::string(name);
}

// The steps of a "keys" argument: combinations separated by spaces; nothing, with the problem
// in args, when one has an empty key name or names a key no combination has.
std::optional<std::vector<KeyStep>> keySteps(Arguments& args, const std::string& keys, bool single)
{
    std::vector<KeyStep> steps;
    size_t start = 0;
    while ((start = keys.find_first_not_of(" \t\n", start)) != std::string::npos) {
        const size_t end = std::min(keys.find_first_of(" \t\n", start), keys.size());
        const std::string element = keys.substr(start, end - start);
        start = end;
        // A lone character that is not a key of its own (ä, €, A, ?) is typed.
        const bool plainKey = element.size() == 1 && ((element[0] >= 'a' && element[0] <= 'z') || (element[0] >= '0' && element[0] <= '9'));
        if (codePoints(element) == 1 && !plainKey) {
            steps.push_back({"", element});
            continue;
        }
        std::string combo;
        size_t partStart = 0;
        while (true) {
            const size_t partEnd = element.find('+', partStart);
            const std::string_view part = std::string_view(element).substr(partStart, partEnd == std::string::npos ? std::string::npos : partEnd - partStart);
            if (part.empty()) {
                args.set("keys has an empty key name in \"" + element + "\" (a + with no key " + (partStart == 0 ? "before" : "after") + " it)");
                return std::nullopt;
            }
            combo += (combo.empty() ? "" : "+") + comboName(part);
            if (partEnd == std::string::npos) break;
            partStart = partEnd + 1;
        }
        steps.push_back({combo, ""});
    }
    if (steps.empty()) {
        args.set("keys names no key");
        return std::nullopt;
    }
    if (single && steps.size() > 1) {
        args.set("keys must be one combination, such as \"shift\" or \"ctrl+a\", not \"" + keys + "\"");
        return std::nullopt;
    }
    return steps;
}

// The first combination of the steps that names an unknown key, as a tool failure with a hint.
std::optional<Outcome> unknownKey(const std::vector<KeyStep>& steps)
{
    for (const auto& step : steps) {
        if (step.combo.empty()) continue;
        const auto parsed = input::parseCombo(step.combo);
        if (const auto* name = std::get_if<std::string>(&parsed)) {
            std::string reason = "unknown key: " + *name;
            const std::string hint = closestKeyName(*name);
            if (!hint.empty()) reason += " (did you mean " + hint + "?)";
            return failure(reason);
        }
    }
    return std::nullopt;
}

Outcome key(Arguments& args)
{
    const auto keys = args.text("keys", true);
    const auto repeat = args.integer("repeat", 1, 100);
    if (args.failed()) return {};
    const auto steps = keySteps(args, *keys, false);
    if (!steps) return {};
    if (auto failed = unknownKey(*steps)) return *failed;
    for (int64_t round = 0; round < repeat.value_or(1); ++round) {
        for (const auto& step : *steps) {
            // A cancelled sequence stops between presses.
            if (operations::cancelRequested()) return failure("cancelled");
            const Reply reply = step.combo.empty() ? Call("text").text("text", step.character).run() : Call("combo").text("keys", step.combo).run();
            if (!succeeded(reply)) return failure(reasonFor(reply, "the keys could not be pressed"));
        }
    }
    std::string pressed;
    for (const auto& step : *steps) pressed += (pressed.empty() ? "" : " ") + (step.combo.empty() ? step.character : step.combo);
    return success("pressed " + pressed + (repeat.value_or(1) > 1 ? ", " + counted(*repeat, "time", "times") : ""));
}

Outcome holdKey(Arguments& args)
{
    const auto keys = args.text("keys", true);
    const auto duration = args.integer("duration", 0, 60000, true);
    if (args.failed()) return {};
    auto steps = keySteps(args, *keys, true);
    if (!steps) return {};
    // A lone character is held as the key that has it.
    KeyStep& step = steps->front();
    if (step.combo.empty()) step.combo = comboName(step.character);
    if (auto failed = unknownKey(*steps)) return *failed;
    const Reply reply = Call("combo").text("keys", step.combo).number("hold", static_cast<double>(*duration)).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "the keys could not be held"));
    return success("held " + step.combo + " for " + std::to_string(*duration) + " ms");
}

Outcome wait(Arguments& args)
{
    const auto duration = args.integer("duration", 0, 60000, true);
    if (args.failed()) return {};
    const Reply reply = Call("wait").number("duration", static_cast<double>(*duration)).run();
    if (!succeeded(reply)) return failure(reasonFor(reply, "could not wait"));
    return success("waited " + std::to_string(*duration) + " ms");
}

Outcome cursorPosition(Arguments&)
{
    Outcome outcome;
    const auto image = currentImageFrame();
    if (!image) return failure(desktopProblem().value_or("no screen to map coordinates to"));
    const Reply reply = Call("pointer").run();
    const auto* x = protocol::findMember(reply, "x");
    const auto* y = protocol::findMember(reply, "y");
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
    protocol::encodeReply(position, text);
    outcome = success(std::move(text));
    outcome.structured = std::move(position);
    return outcome;
}

Outcome listWindows(Arguments&)
{
    std::vector<ReplyMap> list;
    for (const windows::WindowEntry& entry : windows::windowDetails()) {
        const windows::WholeFrame frame = windows::wholeFrame(entry.bounds);
        list.push_back({{"id", std::to_string(entry.id)},
                        {"title", entry.title},
                        {"app", entry.app},
                        {"x", frame.x},
                        {"y", frame.y},
                        {"w", frame.width},
                        {"h", frame.height},
                        {"focused", entry.focused},
                        {"minimized", entry.minimised}});
    }
    if (list.empty()) {
        if (auto problem = desktopProblem()) return failure(*problem);
    }
    ReplyMap windows{{"windows", std::move(list)}};
    std::string text;
    protocol::encodeReply(windows, text);
    Outcome outcome = success(std::move(text));
    outcome.structured = std::move(windows);
    return outcome;
}

Outcome activateWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    if (args.failed()) return {};
    // A minimised window is brought back too.
    const platform::Status activated = windows::activateOrUnminimise(*id);
    if (!activated) {
        const platform::Failure& why = activated.error();
        const std::string reason = why.detail.empty() ? "window " + *id + " could not be activated" : why.detail;
        if (why.code == platform::Fault::noDesktop) return failure(desktopProblem().value_or(reason));
        if (windows::findMinimizedWindow(*id)) return failure(reason);
        if (auto problem = desktopProblem()) return failure(*problem);
        if (!windows::findWindow(*id)) return failure("no window " + *id + " (closed or minimised? list_windows gives the open ones)");
        return failure(reason);
    }
    return success("activated window " + *id);
}

Outcome captureWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    auto image = imaging::captureWindow(*id, maxWidth.value_or(1280), imageQuality);
    if (!image) {
        if (auto problem = desktopProblem()) return failure(*problem);
        if (image.error().code == platform::Fault::gone || !windows::findWindow(*id))
            return failure("no window " + *id + " (closed or minimised? list_windows gives the open ones)");
        return failure("window " + *id + " could not be captured");
    }
    const std::string about = "Window " + *id + ": " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                              " pixels. These are not tool coordinates; take a screenshot before clicking.";
    return imageOutcome(std::move(image->bytes), about);
}

Outcome settle(Arguments& args)
{
    const auto quiet = args.integer("quiet", 0, 60000);
    const auto timeout = args.integer("timeout", 0, 60000);
    const auto until = args.choice("until", {"quiet", "change"}, false).value_or("quiet");
    const auto minArea = args.integer("min_area", 0, 1000000);
    if (args.failed()) return {};
    const bool forChange = until == "change";
    if (!forChange && quiet.value_or(150) > timeout.value_or(3000))
        args.set("quiet must not be longer than timeout (" + std::to_string(timeout.value_or(3000)) + " ms)");
    if (args.failed()) return {};
    // A text caret blinks in a box of about 2 x 20 points: changes that small do not count.
    const auto settled = settle::settle(std::nullopt, quiet.value_or(150), timeout.value_or(3000), forChange, minArea.value_or(100));
    if (!settled) return failure(reasonFor(settled.error(), "could not wait for the screen"));
    const bool wasChanged = settled->changed;
    switch (settled->outcome) {
    case settle::Outcome::quiet: break;
    case settle::Outcome::stillChanging:
        return failure("the screen was still changing after " + std::to_string(timeout.value_or(3000)) +
                       " ms; wait again, or take a screenshot anyway");
    case settle::Outcome::stopped: return failure("stopped");
    case settle::Outcome::cancelled: return failure("cancelled");
    case settle::Outcome::lost:
        return failure(reasonFor(platform::failure(platform::Fault::noDesktop, "no X display"), "could not wait for the screen"));
    }
    if (forChange)
        return success(wasChanged ? "the screen changed" : "nothing changed within " + std::to_string(timeout.value_or(3000)) + " ms");
    return success(wasChanged ? "the screen changed and is now quiet" : "the screen is quiet (nothing changed)");
}

Outcome clipboardRead(Arguments&)
{
    auto text = clipboard::readText();
    if (!text) return failure(reasonFor(text.error(), "the clipboard could not be read"));
    return success(std::move(*text));
}

Outcome clipboardWrite(Arguments& args)
{
    const auto text = args.text("text", true);
    if (args.failed()) return {};
    const platform::Status written = clipboard::writeText(*text);
    if (!written) return failure(reasonFor(written.error(), "the clipboard could not be set"));
    return success("put " + counted(codePoints(*text), "character", "characters") + " on the clipboard");
}

struct Tool {
    std::string_view name;
    Outcome (*run)(Arguments&);
};

constexpr Tool tools[] = {
    {"screenshot", screenshot},
    {"zoom", zoom},
    {"mouse_move", mouseMove},
    {"click", click},
    {"mouse_down", mouseDown},
    {"mouse_up", mouseUp},
    {"drag", drag},
    {"scroll", scroll},
    {"type", typeText},
    {"key", key},
    {"hold_key", holdKey},
    {"wait", wait},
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
void releaseAddedInput(const std::set<std::string>& buttonsBefore, platform::Modifiers modifiersBefore)
{
    const std::set<std::string> buttons = input::state().heldButtons;
    for (const auto& name : buttons)
        if (!buttonsBefore.contains(name)) Call("mouseButton").text("button", name).boolean("down", false).run();
    for (const platform::Modifier modifier : platform::allModifiers) {
        if (input::state().modifiers.has(modifier) && !modifiersBefore.has(modifier))
            Call("key").text("name", std::string(input::modifierName(modifier))).boolean("down", false).run();
    }
}

}  // namespace

ToolOutcome callTool(std::string_view name, simdjson::dom::object arguments)
{
    ToolOutcome result;
    const Tool* tool = nullptr;
    for (const auto& candidate : tools)
        if (candidate.name == name) tool = &candidate;
    const auto* known = schemaArguments(name);
    if (!tool || !known) {
        result.kind = ToolOutcome::Kind::unknownTool;
        result.problem = "unknown tool: " + std::string(name) + " (tools/list gives the tool names)";
        return result;
    }
    const std::set<std::string> buttonsBefore = input::state().heldButtons;
    const platform::Modifiers modifiersBefore = input::state().modifiers;
    Arguments args(arguments);
    args.checkNames(*known);
    Outcome outcome = args.failed() ? Outcome{} : tool->run(args);
    if (args.failed()) {
        result.kind = ToolOutcome::Kind::invalidArguments;
        result.problem = std::string(name) + ": " + args.problem();
        return result;
    }
    // Nothing a failed or cancelled tool pressed stays held.
    if (outcome.error || operations::cancelRequested()) releaseAddedInput(buttonsBefore, modifiersBefore);
    result.result.emplace_back("content", std::move(outcome.content));
    if (outcome.structured) result.result.emplace_back("structuredContent", std::move(*outcome.structured));
    if (outcome.error) result.result.emplace_back("isError", true);
    return result;
}

std::optional<double> expectedDuration(std::string_view name, simdjson::dom::object arguments)
{
    const auto member = [&](const char* key) -> std::optional<double> {
        double value = 0;
        if (arguments[key].get_double().get(value) || !within(value, 0, 60000, false)) return std::nullopt;
        return value;
    };
    if (name == "wait" || name == "hold_key" || name == "drag") return member("duration");
    if (name == "settle") return member("timeout").value_or(3000);
    return std::nullopt;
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
