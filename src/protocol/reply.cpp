/*
 * Builds replies that carry an "ok" flag and reads typed arguments out of a decoded request. The
 * readers look a key up through one kind check and return copies, so a missing key and a value of
 * the wrong kind both come back as nothing.
 */
#include "protocol/reply.h"

namespace protocol {

Reply ok(bool success, Reply extra)
{
    // Drops an "ok" the caller put in, which would otherwise stand as a duplicate key ahead of
    // this one.
    for (auto it = extra.begin(); it != extra.end();) {
        if (it->first == "ok") it = extra.erase(it); else ++it;
    }
    extra.emplace_back("ok", success);
    return extra;
}

Reply failure(std::string reason)
{
    return ok(false, {{"error", std::move(reason)}});
}

// The pointer refers into the request. With a key sent twice, a first value of the wrong kind
// hides a later fitting one.
static const JsonValue* member(const Request& request, std::string_view key, JsonValue::Kind kind)
{
    const JsonValue* value = request.find(key);
    return value && value->kind == kind ? value : nullptr;
}

std::optional<std::string> readText(const Request& request, std::string_view key)
{
    if (auto* value = member(request, key, JsonValue::Kind::string)) return value->string;
    return std::nullopt;
}

std::optional<int64_t> readInteger(const Request& request, std::string_view key)
{
    // Empty for a fraction or beyond 64 bits: 2.0 gives 2, 2.5 nothing.
    if (auto* value = member(request, key, JsonValue::Kind::number)) return value->integer;
    return std::nullopt;
}

std::optional<double> readDouble(const Request& request, std::string_view key)
{
    // May be infinite, as for 1e999.
    if (auto* value = member(request, key, JsonValue::Kind::number)) return value->number;
    return std::nullopt;
}

std::optional<double> readNumeric(const Request& request, std::string_view key)
{
    if (auto* value = member(request, key, JsonValue::Kind::boolean)) return value->boolean ? 1.0 : 0.0;
    return readDouble(request, key);
}

std::optional<bool> readBool(const Request& request, std::string_view key)
{
    if (auto* value = member(request, key, JsonValue::Kind::boolean)) return value->boolean;
    return std::nullopt;
}

std::optional<std::vector<std::string>> readTexts(const Request& request, std::string_view key)
{
    // An empty array passes as an empty list; ["a", 1] gives nothing.
    if (auto* value = member(request, key, JsonValue::Kind::array); value && value->onlyStrings) return value->strings;
    return std::nullopt;
}

}  // namespace protocol
