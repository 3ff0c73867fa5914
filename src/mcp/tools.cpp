#include "mcp/tools.h"

#include "input/input.h"
#include "mcp/tool_set.h"
#include "operations/cancel.h"
#include "platform/input.h"

#include <set>
#include <vector>

namespace mcp {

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
 "annotations":{"title":"Write the clipboard","readOnlyHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"element_tree","title":"A window's controls",
 "description":"Lists the controls of a window (buttons, fields, check boxes, menus, its open menus and dialogs too) as its accessibility service shows them, one element a line, indented by depth: [ref] role \"name\" value=\"…\" (x,y wxh) {states} actions: press,toggle. The rectangle is in pixels of the latest screenshot; states shown are disabled, focused, selected, checked, mixed, expanded, collapsed, modal, password. The refs are for act_on_element and for ref here, valid while the element exists. A password field's value is never shown.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":["string","integer"],"description":"Window id from list_windows"},
  "ref":{"type":"string","description":"Start at this element (a ref from an earlier answer) instead of the window"},
  "depth":{"type":"integer","minimum":0,"maximum":1000,"description":"Levels below the start to list (default all); 0 lists the start alone"},
  "interactive":{"type":"boolean","description":"true: only elements that take an action or input, each below its nearest such ancestor (fewer lines; labels and plain text left out). Default false"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"A window's controls","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"find_elements","title":"Find controls",
 "description":"Finds the elements of a window that meet every criterion given, in tree order, one a line as element_tree shows them (without their children). Matching is case-insensitive; name and text match a part unless exact is true.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":["string","integer"],"description":"Window id from list_windows"},
  "role":{"type":"string","description":"Role, such as button, text field, check box, radio button, menu item, list item, tab, combo box, link, label"},
  "name":{"type":"string","description":"Part of the element's name (its label)"},
  "text":{"type":"string","description":"Part of its name, value or description"},
  "exact":{"type":"boolean","description":"name and text must equal rather than contain (default false)"},
  "states":{"type":"array","items":{"type":"string"},"description":"States it must all have, such as focused, checked, selected, enabled, editable"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Find controls","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}},
{"name":"act_on_element","title":"Operate a control",
 "description":"Does one action on the element a ref names (from element_tree, find_elements or wait_for_element), through the accessibility service rather than the pointer: press a button, focus, setValue of a text field, slider or spin button (with value), toggle a check box, select a list item or tab, expand or collapse, scrollTo, showMenu. The element's line lists the actions it offers.",
 "inputSchema":{"type":"object","properties":{
  "ref":{"type":"string","description":"The element's ref"},
  "action":{"type":"string","enum":["press","focus","setValue","toggle","select","expand","collapse","scrollTo","showMenu"],"description":"One of the actions the element offers"},
  "value":{"type":["string","number"],"description":"For setValue: the new text, or the number of a slider or spin button"}},
  "required":["ref","action"],"additionalProperties":false},
 "annotations":{"title":"Operate a control","readOnlyHint":false}},
{"name":"wait_for_element","title":"Wait for a control",
 "description":"Waits until an element meeting the criteria of find_elements is in the window (a dialog's button, a menu item, a result) and shows its line, or with gone true until none is (a window that closes counts). Fails after timeout milliseconds.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":["string","integer"],"description":"Window id from list_windows"},
  "role":{"type":"string","description":"Role, such as button, text field, menu item, label"},
  "name":{"type":"string","description":"Part of the element's name (its label)"},
  "text":{"type":"string","description":"Part of its name, value or description"},
  "exact":{"type":"boolean","description":"name and text must equal rather than contain (default false)"},
  "states":{"type":"array","items":{"type":"string"},"description":"States it must all have"},
  "gone":{"type":"boolean","description":"true: wait until no element matches (default false)"},
  "timeout":{"type":"integer","minimum":0,"maximum":60000,"description":"Longest wait in milliseconds (default 3000)"}},
  "required":["id"],"additionalProperties":false},
 "annotations":{"title":"Wait for a control","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}}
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
    {"element_tree", elementTree},
    {"find_elements", findElements},
    {"act_on_element", actOnElement},
    {"wait_for_element", waitForElement},
};

// Releases the buttons and modifier keys that are held now but were not before, through the
// operations a controller's release requests use.
void releaseAddedInput(const std::set<std::string>& buttonsBefore, platform::Modifiers modifiersBefore)
{
    const std::set<std::string> buttons = input::state().heldButtons;
    for (const auto& name : buttons) {
        if (buttonsBefore.contains(name)) continue;
        (void)input::mouseButton(name, false);
        platform::flushInput();
    }
    for (const platform::Modifier modifier : platform::allModifiers) {
        if (!input::state().modifiers.has(modifier) || modifiersBefore.has(modifier)) continue;
        (void)input::key(input::modifierName(modifier), false);
        platform::flushInput();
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
    if (name == "settle" || name == "wait_for_element") return member("timeout").value_or(3000);
    return std::nullopt;
}

}  // namespace mcp
