// What the input tests share: requests that must succeed, the keys and text a probe received,
// and a window's frame as the server reports it.
#pragma once

#include "rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace input_e2e {

using rig::Json;
using rig::milliseconds;

inline void expectOk(rig::Agent& agent, const std::string& line)
{
    EXPECT_EQ(agent.request(line), R"({"ok":true})") << line;
}

inline bool hasMod(const Json& event, const std::string& name)
{
    const Json mods = event["mods"];
    for (size_t i = 0; i < mods.size(); ++i)
        if (mods[i].str() == name) return true;
    return false;
}

// The probe's events of one kind from index `from` on.
inline std::vector<Json> eventsOf(rig::Probe& probe, const std::string& kind, size_t from = 0)
{
    std::vector<Json> found;
    const auto& events = probe.events();
    for (size_t i = from; i < events.size(); ++i)
        if (events[i]["event"].str() == kind) found.push_back(events[i]);
    return found;
}

// The text the probe's key presses produced from index `from` on; the Return key's carriage
// return reads as the line feed it was typed for.
inline std::string typedText(rig::Probe& probe, size_t from = 0)
{
    std::string text;
    for (const Json& press : eventsOf(probe, "key_press", from)) {
        const std::string piece = press["text"].str();
        text += piece == "\r" ? "\n" : piece;
    }
    return text;
}

// Waits until the probe's key presses produced at least as many bytes as expected, then
// returns what they produced.
inline std::string waitForText(rig::Probe& probe, size_t from, size_t bytes, milliseconds bound = milliseconds(20000))
{
    rig::waitUntil([&] { return typedText(probe, from).size() >= bytes; }, bound);
    return typedText(probe, from);
}

// A request line's JSON string: quote, reverse solidus and control characters escaped.
inline std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string utf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A window's outer frame in root coordinates: the client window as xwininfo reports it plus the
// window manager's _NET_FRAME_EXTENTS.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
};

inline int infoField(const std::string& text, const std::string& label)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(:\s*(-?\d+))")))
        throw std::runtime_error("no " + label + " in:\n" + text);
    return std::stoi(match[1]);
}

inline Frame serverFrame(const rig::RigDisplay& display, uint32_t window)
{
    const std::string id = std::to_string(window);
    const std::string info = rig::tool(display, {"xwininfo", "-id", id});
    std::vector<int> extents;
    const std::string property = rig::tool(display, {"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    const std::regex number(R"(\d+)");
    const auto equals = property.find('=');
    if (equals != std::string::npos)
        for (std::sregex_iterator it(property.begin() + long(equals), property.end(), number), end; it != end; ++it)
            extents.push_back(std::stoi(it->str()));
    if (extents.size() != 4) extents = {0, 0, 0, 0};
    const int border = infoField(info, "Border width");
    return {infoField(info, "Absolute upper-left X") - extents[0], infoField(info, "Absolute upper-left Y") - extents[2],
            infoField(info, "Width") + 2 * border + extents[0] + extents[1],
            infoField(info, "Height") + 2 * border + extents[2] + extents[3]};
}

// The pointer's position in root coordinates, as xdotool reads it.
inline std::pair<int, int> pointerPosition(const rig::RigDisplay& display)
{
    const std::string shell = rig::tool(display, {"xdotool", "getmouselocation", "--shell"});
    std::smatch x, y;
    if (!std::regex_search(shell, x, std::regex(R"((^|\n)X=(-?\d+))")) || !std::regex_search(shell, y, std::regex(R"((^|\n)Y=(-?\d+))")))
        throw std::runtime_error("no pointer position in:\n" + shell);
    return {std::stoi(x[2]), std::stoi(y[2])};
}

// What the server holds down now, as another client reads it: "keys" (the keycodes down) and
// "state" (the pointer's button and modifier mask).
inline Json heldInput(const rig::RigDisplay& display)
{
    return rig::parseJson(rig::tool(display, {DESKHAND_PROBE_BINARY, "--held"}));
}

}  // namespace input_e2e
