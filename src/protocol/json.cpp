#include "protocol/json.h"

#include "protocol/base64.h"
#include "protocol/utf8.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#if !defined(__cpp_lib_to_chars)
#include <xlocale.h>
#endif
#include <cmath>
#include <limits>

namespace protocol {

namespace od = simdjson::ondemand;

// The value of a token that has JSON's number grammar; infinite beyond a double's range and zero
// below it. Apple's C++ library has no floating-point from_chars, so there the C library's
// reader does the work, in the C locale whatever the process's locale is.
static double parseDouble(std::string_view token)
{
#if defined(__cpp_lib_to_chars)
    double value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
        const size_t e = token.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && token.substr(e + 1).starts_with('-');
        return tiny ? 0.0 : (token[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
#else
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(token);
    return strtod_l(text.c_str(), nullptr, cLocale);
#endif
}

// The exact value of a number token when it is a whole number within signed 64 bits, decided
// from its digits: a double holds only 53 bits, so 12345678901234567.5 rounds to a whole double
// and 9007199254740993.0 to ...992. The token has JSON's number grammar.
static std::optional<int64_t> wholeValue(std::string_view token)
{
    const bool negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    const size_t e = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, e);
    // The exponent, held at a bound far past where any digit could still matter.
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = token.substr(e + 1);
        const bool down = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
        for (const char c : text) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (down) exponent = -exponent;
    }
    // The significant digits without the point; the exponent moves for each digit after it.
    std::string digits;
    const size_t point = mantissa.find('.');
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (i == point) continue;
        if (digits.empty() && mantissa[i] == '0') {
            if (point != std::string_view::npos && i > point) --exponent;
            continue;
        }
        digits += mantissa[i];
        if (point != std::string_view::npos && i > point) --exponent;
    }
    if (digits.empty()) return 0;
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (exponent < 0) return std::nullopt;  // nonzero digits after the point
    if (static_cast<int64_t>(digits.size()) + exponent > 19) return std::nullopt;
    // At most 19 digits: the magnitude fits in 64 unsigned bits.
    uint64_t magnitude = 0;
    for (const char c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    for (int64_t k = 0; k < exponent; ++k) {
        if (magnitude > std::numeric_limits<uint64_t>::max() / 10) return std::nullopt;
        magnitude *= 10;
    }
    constexpr uint64_t largest = uint64_t{1} << 63;  // the magnitude of the lowest value
    if (magnitude > largest || (!negative && magnitude == largest)) return std::nullopt;
    if (negative) return magnitude == largest ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// Checks JSON's number grammar and reads the value. simdjson's own number reader rejects
// integers beyond 64 bits, which are valid JSON and must still be read (as a non-integer), so
// numbers are read here from their raw token.
static bool readNumber(std::string_view token, JsonValue& out)
{
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    size_t i = 0;
    const auto digit = [&](size_t k) { return k < token.size() && token[k] >= '0' && token[k] <= '9'; };
    if (i < token.size() && token[i] == '-') ++i;
    if (!digit(i)) return false;
    if (token[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i != token.size()) return false;

    out.kind = JsonValue::Kind::number;
    out.number = parseDouble(token);
    out.integer = wholeValue(token);
    return true;
}

// Nesting deeper than this is refused before the parser's own limit is reached.
static constexpr int maxDepth = 512;

static simdjson::error_code readValue(od::value value, JsonValue& out, bool keep, int depth);

static simdjson::error_code readObject(od::object object, std::vector<std::pair<std::string, JsonValue>>* members, int depth)
{
    for (auto field : object) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return error;
        od::value value;
        if (auto error = field.value().get(value)) return error;
        JsonValue member;
        if (auto error = readValue(value, member, members != nullptr, depth + 1)) return error;
        if (members) members->emplace_back(std::string(key), std::move(member));
    }
    return simdjson::SUCCESS;
}

// Reads one value; with keep false it is only validated (values nested below the request's
// own members are never read).
static simdjson::error_code readValue(od::value value, JsonValue& out, bool keep, int depth)
{
    if (depth > maxDepth) return simdjson::DEPTH_ERROR;
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    switch (type) {
    case od::json_type::object: {
        out.kind = JsonValue::Kind::object;
        od::object object;
        if (auto error = value.get_object().get(object)) return error;
        return readObject(object, nullptr, depth);
    }
    case od::json_type::array: {
        out.kind = JsonValue::Kind::array;
        od::array array;
        if (auto error = value.get_array().get(array)) return error;
        for (auto element : array) {
            od::value item;
            if (auto error = element.get(item)) return error;
            JsonValue entry;
            if (auto error = readValue(item, entry, keep, depth + 1)) return error;
            if (!keep) continue;
            if (entry.kind == JsonValue::Kind::string) out.strings.push_back(std::move(entry.string));
            else out.onlyStrings = false;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        out.kind = JsonValue::Kind::string;
        std::string_view text;
        if (auto error = value.get_string().get(text)) return error;
        if (keep) out.string.assign(text);
        return simdjson::SUCCESS;
    }
    case od::json_type::boolean:
        out.kind = JsonValue::Kind::boolean;
        return value.get_bool().get(out.boolean);
    case od::json_type::null: {
        out.kind = JsonValue::Kind::null;
        bool isNull = false;
        if (auto error = value.is_null().get(isNull)) return error;
        return isNull ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
    case od::json_type::number:
        return readNumber(value.raw_json_token(), out) ? simdjson::SUCCESS : simdjson::NUMBER_ERROR;
    }
    return simdjson::INCORRECT_TYPE;
}

const JsonValue* Request::find(std::string_view key) const
{
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

std::optional<Request> parseRequest(std::string_view line)
{
    static od::parser parser;
    static std::string buffer;
    // The line buffer is reused; a huge line's memory is given back afterwards.
    if (buffer.capacity() > (std::size_t{64} << 20)) std::string().swap(buffer);
    buffer.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    buffer.assign(line);

    od::document document;
    if (parser.iterate(simdjson::padded_string_view(buffer.data(), buffer.size(), buffer.capacity())).get(document))
        return std::nullopt;
    od::object object;
    if (document.get_object().get(object)) return std::nullopt;
    Request request;
    if (readObject(object, &request.members, 1)) return std::nullopt;
    const char* location = nullptr;
    if (!document.current_location().get(location)) return std::nullopt;  // data left over
    return request;
}

const ReplyValue* findMember(const Reply& reply, std::string_view key)
{
    for (const auto& [name, value] : reply)
        if (name == key) return &value;
    return nullptr;
}

static void appendString(std::string_view text, std::string& out)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::string repaired;
    if (!isValidUtf8(text)) {
        appendRepairedUtf8(text, repaired);
        text = repaired;
    }
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/' && c != 0x7f && c != 0xc2 && c != 0xe2) continue;
        // Characters that line readers beyond a split at line feeds take as the end of a line
        // (Python's splitlines: U+0085, U+2028, U+2029) are escaped, and so is DEL with the other
        // control characters, so that a reply is one line for every reader. Valid UTF-8 here.
        if (c == 0xc2 || c == 0xe2) {
            const size_t length = c == 0xc2 ? 2 : 3;
            const std::string_view sequence = text.substr(i, length);
            const char* escape = sequence == "\xc2\x85"           ? "\\u0085"
                                 : sequence == "\xe2\x80\xa8" ? "\\u2028"
                                 : sequence == "\xe2\x80\xa9" ? "\\u2029"
                                                               : nullptr;
            if (!escape) continue;
            out.append(text.substr(plain, i - plain));
            out.append(escape);
            i += length - 1;
            plain = i + 1;
            continue;
        }
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

static void appendMap(const ReplyMap& map, std::string& out);

static void appendValue(const ReplyValue& value, std::string& out)
{
    struct Writer {
        std::string& out;
        void operator()(bool b) const { out.append(b ? "true" : "false"); }
        void operator()(int64_t i) const
        {
            char digits[24];
            auto [end, error] = std::to_chars(digits, digits + sizeof digits, i);
            out.append(digits, end);
        }
        void operator()(const std::string& s) const { appendString(s, out); }
        void operator()(const std::vector<ReplyMap>& list) const
        {
            out.push_back('[');
            for (size_t i = 0; i < list.size(); ++i) {
                if (i) out.push_back(',');
                appendMap(list[i], out);
            }
            out.push_back(']');
        }
        void operator()(const ReplyMap& map) const { appendMap(map, out); }
        void operator()(const std::vector<std::string>& texts) const
        {
            out.push_back('[');
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i) out.push_back(',');
                appendString(texts[i], out);
            }
            out.push_back(']');
        }
        void operator()(const Base64& data) const
        {
            out.push_back('"');
            appendBase64(data.bytes, out, true);
            out.push_back('"');
        }
    };
    std::visit(Writer{out}, value.value);
}

static void appendMap(const ReplyMap& map, std::string& out)
{
    out.push_back('{');
    for (size_t i = 0; i < map.size(); ++i) {
        if (i) out.push_back(',');
        appendString(map[i].first, out);
        out.push_back(':');
        appendValue(map[i].second, out);
    }
    out.push_back('}');
}

void encodeReply(const Reply& reply, std::string& out)
{
    appendMap(reply, out);
}

void escapeLineBreakers(std::string& json)
{
    std::string out;
    size_t plain = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        const std::string_view rest = std::string_view(json).substr(i);
        const char* escape = rest.starts_with("\x7f")           ? "\\u007f"
                             : rest.starts_with("\xc2\x85")     ? "\\u0085"
                             : rest.starts_with("\xe2\x80\xa8") ? "\\u2028"
                             : rest.starts_with("\xe2\x80\xa9") ? "\\u2029"
                                                               : nullptr;
        if (!escape) continue;
        out.append(json, plain, i - plain).append(escape);
        plain = i + (rest[0] == '\x7f' ? 1 : rest[0] == '\xc2' ? 2 : 3);
        i = plain - 1;
    }
    if (plain == 0) return;
    out.append(json, plain);
    json = std::move(out);
}

}  // namespace protocol
