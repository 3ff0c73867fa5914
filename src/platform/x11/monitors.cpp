#include "platform/x11/monitors.h"

#include "platform/x11/session.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>

namespace x11 {

MonitorsQuestion askMonitors()
{
    MonitorsQuestion question;
    xcb_connection_t* c = connection();
    xcb_screen_t* s = screen();
    if (!c || !s) return question;
    question.connection = c;
    if (hasExtension("RANDR")) question.cookie = xcb_randr_get_monitors(c, s->root, 1);
    return question;
}

std::vector<Monitor> monitorsAnswer(const MonitorsQuestion& question)
{
    std::vector<Monitor> result;
    xcb_connection_t* c = question.connection;
    xcb_screen_t* s = screen();
    if (!c || !s) return result;
    if (question.cookie) {
        xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(c, *question.cookie, nullptr);
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
                const Monitor monitor{it.data->x, it.data->y, it.data->width, it.data->height};
                if (it.data->primary) result.insert(result.begin(), monitor);
                else result.push_back(monitor);
            }
            std::free(reply);
        }
    }
    if (result.empty()) result.push_back({0, 0, s->width_in_pixels, s->height_in_pixels});
    return result;
}

std::vector<Monitor> monitors()
{
    return monitorsAnswer(askMonitors());
}

platform::Point primaryOrigin()
{
    const auto all = monitors();
    if (all.empty()) return {};
    return {static_cast<double>(all.front().x), static_cast<double>(all.front().y)};
}

std::optional<Property> readProperty(xcb_window_t window, xcb_atom_t property)
{
    xcb_connection_t* c = connection();
    if (!c || property == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr);
    if (!reply) return std::nullopt;
    std::optional<Property> result;
    if (reply->type != XCB_ATOM_NONE) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        result = Property{reply->type, reply->format, std::string(data, data + length)};
    }
    std::free(reply);
    return result;
}

std::vector<uint32_t> readCardinals(xcb_window_t window, const char* name)
{
    std::vector<uint32_t> values;
    const auto value = readProperty(window, atom(name));
    if (!value || value->format != 32) return values;
    values.resize(value->bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), value->bytes.data(), values.size() * 4);
    return values;
}

}  // namespace x11
