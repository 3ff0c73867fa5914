// Requests as decoded JSON objects and replies as values to encode: the two ends of the channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace protocol {

// One member value of a request. Objects nested in a request are validated but not kept: no
// operation reads them, and an argument of that kind takes its default. Of an array, only its
// strings are kept.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    // A number's value as a double (infinite when it is beyond a double's range) ...
    double number = 0;
    // ... and, when it is a whole number within signed 64 bits, as that integer.
    std::optional<int64_t> integer;
    std::string string;
    // An array's strings in order, and whether it held nothing else.
    std::vector<std::string> strings;
    bool onlyStrings = true;
};

// A request object: its members in the order sent. When a key is sent twice, the first wins.
struct Request {
    std::vector<std::pair<std::string, JsonValue>> members;

    const JsonValue* find(std::string_view key) const;
};

// Decodes one line (valid UTF-8) as a request: strict JSON whose top-level value is an object,
// with nothing but whitespace around it. Nothing when the line is not such an object.
std::optional<Request> parseRequest(std::string_view line);

struct ReplyValue;

// A map of reply members in the order they were added. Its special members are defined below,
// once ReplyValue is complete, so that it can be an alternative of ReplyValue's own variant.
struct ReplyMap : std::vector<std::pair<std::string, ReplyValue>> {
    using vector::vector;
    ReplyMap() noexcept;
    ReplyMap(const ReplyMap&);
    ReplyMap(ReplyMap&&) noexcept;
    ReplyMap& operator=(const ReplyMap&);
    ReplyMap& operator=(ReplyMap&&) noexcept;
    ~ReplyMap();
};

// Bytes written as base64 text: image payloads go into the reply line without a second copy.
struct Base64 {
    std::string bytes;
};

// What a reply holds: Booleans, integers, text, lists of maps or of texts, and maps; never a
// fraction or null.
struct ReplyValue {
    std::variant<bool, int64_t, std::string, std::vector<ReplyMap>, ReplyMap, Base64, std::vector<std::string>> value;

    ReplyValue(bool b) : value(b) {}
    ReplyValue(int64_t i) : value(i) {}
    ReplyValue(int i) : value(int64_t{i}) {}
    ReplyValue(std::string s) : value(std::move(s)) {}
    ReplyValue(const char* s) : value(std::string(s)) {}
    ReplyValue(std::vector<ReplyMap> list) : value(std::move(list)) {}
    ReplyValue(ReplyMap map) : value(std::move(map)) {}
    ReplyValue(Base64 data) : value(std::move(data)) {}
    ReplyValue(std::vector<std::string> texts) : value(std::move(texts)) {}
};

inline ReplyMap::ReplyMap() noexcept = default;
inline ReplyMap::ReplyMap(const ReplyMap&) = default;
inline ReplyMap::ReplyMap(ReplyMap&&) noexcept = default;
inline ReplyMap& ReplyMap::operator=(const ReplyMap&) = default;
inline ReplyMap& ReplyMap::operator=(ReplyMap&&) noexcept = default;
inline ReplyMap::~ReplyMap() = default;

// A reply: a map from keys to values, in the order members were added.
using Reply = ReplyMap;

const ReplyValue* findMember(const Reply& reply, std::string_view key);

// Appends the compact JSON text of the reply to out. Non-ASCII is written as UTF-8 (ill-formed
// sequences become U+FFFD), control characters (DEL too), the solidus and the characters that some
// line readers end a line at (U+0085, U+2028, U+2029) escaped, so the text is one line for any reader.
void encodeReply(const Reply& reply, std::string& out);

// Compact JSON text made elsewhere (a value echoed as it was sent) with DEL, U+0085, U+2028 and
// U+2029 escaped as encodeReply writes them: raw, they can stand only inside strings, where the
// escape means the same.
void escapeLineBreakers(std::string& json);

}  // namespace protocol
