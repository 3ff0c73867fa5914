#include "jsonl/elements.h"

#include "protocol/reply.h"
#include "elements/elements.h"

#include <algorithm>

#include <cmath>

namespace jsonl {

using elements::Criteria;

static int64_t whole(double value)
{
    return std::isfinite(value) ? int64_t(std::floor(value)) : 0;
}

static protocol::ReplyMap elementReply(const platform::Element& element, bool withChildren)
{
    protocol::ReplyMap map{{"ref", element.ref}, {"role", element.role}, {"platformRole", element.platformRole},
                          {"name", element.name}};
    if (!element.description.empty()) map.emplace_back("description", element.description);
    if (element.value) map.emplace_back("value", *element.value);
    map.emplace_back("x", whole(element.frame.x));
    map.emplace_back("y", whole(element.frame.y));
    map.emplace_back("w", whole(element.frame.width));
    map.emplace_back("h", whole(element.frame.height));
    map.emplace_back("states", element.states);
    map.emplace_back("actions", element.actions);
    if (withChildren) {
        std::vector<protocol::ReplyMap> children;
        children.reserve(element.children.size());
        for (const platform::Element& child : element.children) children.push_back(elementReply(child, true));
        map.emplace_back("children", std::move(children));
    }
    return map;
}

static protocol::Reply failed(const platform::Failure& failure)
{
    return protocol::failure(failure.detail.empty() ? "failed" : failure.detail);
}

// The window named by "id"; the reply to send instead when there is none.
static platform::Result<platform::ElementWindow> requestedWindow(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return platform::failure(platform::Fault::invalid, "id is required");
    return elements::elementWindow(*id);
}

// The criteria of find and waitFor; the reason when one of them is of the wrong kind.
static std::optional<std::string> readCriteria(const protocol::Request& request, Criteria& criteria)
{
    for (const char* key : {"role", "name", "text"}) {
        if (!request.find(key)) continue;
        const auto text = protocol::readText(request, key);
        if (!text) return std::string(key) + " must be a string";
        (key[0] == 'r' ? criteria.role : key[0] == 'n' ? criteria.name : criteria.text) = *text;
    }
    criteria.exact = protocol::readBool(request, "exact").value_or(false);
    if (request.find("states")) {
        const auto states = protocol::readTexts(request, "states");
        if (!states) return "states must be a list of strings";
        criteria.states = *states;
    }
    return std::nullopt;
}

protocol::Reply handleElements(const protocol::Request& request)
{
    auto window = requestedWindow(request);
    if (!window) return failed(window.error());
    const auto ref = protocol::readText(request, "ref");
    int depth = -1;
    if (request.find("depth")) {
        const auto levels = protocol::readInteger(request, "depth");
        if (!levels || *levels < 0) return protocol::failure("depth must be a whole number, 0 or more");
        depth = int(std::min<int64_t>(*levels, 1 << 20));
    }
    const bool interactive = protocol::readBool(request, "interactive").value_or(false);
    auto tree = elements::snapshot(*window, ref ? &*ref : nullptr, depth, interactive);
    if (!tree) return failed(tree.error());
    return protocol::ok(true, {{"root", elementReply(tree->root, true)}, {"complete", tree->complete}});
}

protocol::Reply handleFind(const protocol::Request& request)
{
    auto window = requestedWindow(request);
    if (!window) return failed(window.error());
    Criteria criteria;
    if (auto problem = readCriteria(request, criteria)) return protocol::failure(*problem);
    auto found = elements::find(*window, criteria);
    if (!found) return failed(found.error());
    std::vector<protocol::ReplyMap> list;
    list.reserve(found->size());
    for (const platform::Element& element : *found) list.push_back(elementReply(element, false));
    return protocol::ok(true, {{"elements", std::move(list)}});
}

protocol::Reply handleAct(const protocol::Request& request)
{
    const auto ref = protocol::readText(request, "ref");
    const auto action = protocol::readText(request, "action");
    if (!ref || !action) return protocol::failure("ref and action are required");
    std::optional<std::string> value = protocol::readText(request, "value");
    if (!value) {
        // A number is as good as its text.
        if (const auto number = protocol::readDouble(request, "value")) {
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", *number);
            value = text;
        }
    }
    const platform::Status done = elements::act(*ref, *action, value);
    if (!done) return failed(done.error());
    return protocol::ok();
}

protocol::Reply handleWaitFor(const protocol::Request& request)
{
    auto window = requestedWindow(request);
    if (!window) return failed(window.error());
    Criteria criteria;
    if (auto problem = readCriteria(request, criteria)) return protocol::failure(*problem);
    const bool gone = protocol::readBool(request, "gone").value_or(false);
    int64_t timeout = elements::defaultWaitMs;
    if (request.find("timeout")) {
        const auto ms = protocol::readInteger(request, "timeout");
        if (!ms || *ms < 0 || *ms > elements::longestWaitMs) return protocol::failure("timeout must be 0 to 60000 ms");
        timeout = *ms;
    }
    auto found = elements::waitFor(*window, criteria, gone, timeout);
    if (!found) return failed(found.error());
    if (!*found) return protocol::ok();
    return protocol::ok(true, {{"element", elementReply(**found, false)}});
}

}  // namespace jsonl
