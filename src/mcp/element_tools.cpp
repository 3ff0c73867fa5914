// The element tools: element_tree, find_elements, act_on_element and wait_for_element. Elements
// are shown as an outline, one element a line, so that a model reads a window's controls for
// few tokens; the references in it are the ones the tools take.
#include "mcp/tool_set.h"

#include "elements/elements.h"

#include <algorithm>
#include <cmath>

namespace mcp {

using platform::Element;
using platform::Fault;

// The most elements one answer shows: a browser page can have thousands.
static constexpr size_t mostLines = 1000;
// The most characters of a value or description a line shows.
static constexpr size_t longestText = 120;

// The text in double quotes, with quotes, backslashes and line breaks escaped, cut to `limit`
// characters.
static std::string quotedText(std::string_view text, size_t limit = longestText)
{
    std::string out = "\"";
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80 && characters++ == limit) {
            out += "…";
            break;
        }
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

static bool has(const std::vector<std::string>& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The states that change what a model would do with the element; the usual ones (enabled,
// focusable, visible, showing) are left out.
static std::vector<std::string> notableStates(const Element& element)
{
    std::vector<std::string> shown;
    if (!element.actions.empty() && !has(element.states, "enabled")) shown.emplace_back("disabled");
    for (const char* state : {"focused", "selected", "checked", "mixed", "expanded", "modal", "password"})
        if (has(element.states, state)) shown.emplace_back(state);
    if (has(element.states, "expandable") && !has(element.states, "expanded")) shown.emplace_back("collapsed");
    return shown;
}

static std::string joined(const std::vector<std::string>& words, std::string_view between)
{
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : std::string(between)) + word;
    return text;
}

// One element: [ref] role "name" value="…" description="…" (x,y wxh) {states} actions: a,b.
// The rectangle is in pixels of the latest screenshot, as the pointer tools take them.
static std::string elementLine(const Element& element, const std::optional<ImageFrame>& image)
{
    std::string line = "[" + element.ref + "] " + element.role;
    if (!element.name.empty()) line += " " + quotedText(element.name);
    if (element.value) line += " value=" + quotedText(*element.value);
    if (!element.description.empty() && element.description != element.name)
        line += " description=" + quotedText(element.description);
    const platform::Rect& r = element.frame;
    if (image && (r.width > 0 || r.height > 0)) {
        const platform::Point from = pointToPixel(*image, {r.x, r.y});
        const platform::Point to = pointToPixel(*image, {r.x + r.width, r.y + r.height});
        line += " (" + formatNumber(from.x) + "," + formatNumber(from.y) + " " + formatNumber(to.x - from.x) + "x" +
                formatNumber(to.y - from.y) + ")";
    }
    if (const auto states = notableStates(element); !states.empty()) line += " {" + joined(states, ",") + "}";
    if (!element.actions.empty()) line += " actions: " + joined(element.actions, ",");
    return line;
}

static size_t countElements(const Element& element)
{
    size_t n = 1;
    for (const Element& child : element.children) n += countElements(child);
    return n;
}

// The outline of a tree, two spaces of indent a level, up to mostLines lines.
static void outline(const Element& element, int level, const std::optional<ImageFrame>& image, std::string& out, size_t& lines)
{
    if (lines == mostLines) return;
    ++lines;
    out += std::string(static_cast<size_t>(level) * 2, ' ') + elementLine(element, image) + "\n";
    for (const Element& child : element.children) outline(child, level + 1, image, out, lines);
}

static std::string rectangleNote()
{
    return "rectangles (x,y wxh) in pixels of the latest screenshot";
}

static std::string cutNote(size_t shown, size_t all)
{
    return "… " + counted(static_cast<int64_t>(all - shown), "more element", "more elements") +
           " not shown: narrow with ref, depth or interactive, or use find_elements\n";
}

// The message for a failure of the elements service, by its code: a window that is gone gets
// the hint the other window tools give, an element that is gone a hint to look again.
static Outcome elementFailure(const platform::Failure& failed, const std::string& whatFailed, const std::string* windowId,
                              const std::string* ref)
{
    if (failed.code == Fault::gone) {
        if (ref) return failure("the element " + *ref + " is gone (element_tree or find_elements give the current references)");
        if (windowId) return failure("no window " + *windowId + " (closed or minimised? list_windows gives the open ones)");
    }
    return failure(reasonFor(failed, whatFailed));
}

// The window an "id" argument names, as the elements service takes it.
static std::optional<platform::ElementWindow> window(const std::string& id, Outcome& outcome)
{
    auto found = elements::elementWindow(id);
    if (!found) {
        outcome = elementFailure(found.error(), "the window could not be read", &id, nullptr);
        return std::nullopt;
    }
    return *found;
}

// The criteria arguments of find_elements and wait_for_element.
static elements::Criteria criteria(Arguments& args)
{
    elements::Criteria c;
    c.role = args.text("role", false);
    c.name = args.text("name", false);
    c.text = args.text("text", false);
    c.exact = args.boolean("exact").value_or(false);
    c.states = args.texts("states").value_or(std::vector<std::string>{});
    return c;
}

Outcome elementTree(Arguments& args)
{
    const auto id = args.windowId("id");
    const auto ref = args.text("ref", false);
    const auto depth = args.integer("depth", 0, 1000);
    const bool interactive = args.boolean("interactive").value_or(false);
    if (args.failed()) return {};
    Outcome outcome;
    const auto target = window(*id, outcome);
    if (!target) return outcome;
    auto tree = elements::snapshot(*target, ref ? &*ref : nullptr, depth ? static_cast<int>(*depth) : -1, interactive);
    if (!tree) return elementFailure(tree.error(), "the window's elements could not be read", ref ? nullptr : &*id, ref ? &*ref : nullptr);
    const size_t all = countElements(tree->root);
    std::string text = "Elements of window " + *id + " " + quotedText(target->title) + ", " + rectangleNote() + ":\n";
    size_t lines = 0;
    outline(tree->root, 0, currentImageFrame(), text, lines);
    if (lines < all) text += cutNote(lines, all);
    if (!tree->complete) text += "(incomplete: the depth or the time bound on reading left elements out)\n";
    text.pop_back();
    return success(std::move(text));
}

Outcome findElements(Arguments& args)
{
    const auto id = args.windowId("id");
    const elements::Criteria wanted = criteria(args);
    if (args.failed()) return {};
    Outcome outcome;
    const auto target = window(*id, outcome);
    if (!target) return outcome;
    auto found = elements::find(*target, wanted);
    if (!found) return elementFailure(found.error(), "the window's elements could not be read", &*id, nullptr);
    if (found->empty()) return success("no element of window " + *id + " matches");
    std::string text = counted(static_cast<int64_t>(found->size()), "element", "elements") + " of window " + *id + " match, " +
                       rectangleNote() + ":";
    const auto image = currentImageFrame();
    size_t lines = 0;
    for (const Element& element : *found) {
        if (lines++ == mostLines) {
            text += "\n" + cutNote(mostLines, found->size());
            text.pop_back();
            break;
        }
        text += "\n" + elementLine(element, image);
    }
    return success(std::move(text));
}

Outcome actOnElement(Arguments& args)
{
    const auto ref = args.text("ref", true);
    const auto action = args.choice("action", {"press", "focus", "setValue", "toggle", "select", "expand", "collapse", "scrollTo", "showMenu"}, true);
    const auto value = args.textOrNumber("value");
    if (args.failed()) return {};
    if (*action == "setValue" && !value) args.set("setValue needs value");
    if (args.failed()) return {};
    const platform::Status done = elements::act(*ref, *action, value);
    if (!done) return elementFailure(done.error(), "the application did not take " + *action, nullptr, &*ref);
    // The value is not repeated: it may be a password.
    return success(*action + " done on " + *ref);
}

Outcome waitForElement(Arguments& args)
{
    const auto id = args.windowId("id");
    const elements::Criteria wanted = criteria(args);
    const bool gone = args.boolean("gone").value_or(false);
    const auto timeout = args.integer("timeout", 0, elements::longestWaitMs);
    if (args.failed()) return {};
    Outcome outcome;
    const auto target = window(*id, outcome);
    if (!target) return outcome;
    const int64_t ms = timeout.value_or(elements::defaultWaitMs);
    auto found = elements::waitFor(*target, wanted, gone, ms);
    if (!found) {
        if (found.error().code == Fault::timedOut)
            return failure("timed out after " + std::to_string(ms) + " ms: " +
                           (gone ? "a matching element is still there" : "no element matched"));
        return elementFailure(found.error(), "the window's elements could not be read", &*id, nullptr);
    }
    if (!*found) return success("no element of window " + *id + " matches any more");
    return success("found, " + rectangleNote() + ":\n" + elementLine(**found, currentImageFrame()));
}

}  // namespace mcp
