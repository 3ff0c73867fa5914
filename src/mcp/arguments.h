// Reading a tool's arguments, strictly: each must have the schema's type and a possible value,
// and null counts as a wrong type. The first problem is kept, for the reply.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

// The limits of a number: lowest <= value <= highest, or lowest <= value < highest when the top
// is open. Written so that NaN is outside any limits.
bool within(double value, double lowest, double highest, bool openTop);

class Arguments {
public:
    explicit Arguments(simdjson::dom::object object) : object_(object) {}

    // Names no argument of the tool: each is a problem, with the closest known name as a hint.
    void checkNames(const std::vector<std::string>& known);

    bool has(const char* key) const;

    std::optional<double> number(const char* key, bool required);
    // A whole number from lowest to highest; 2.0 is whole, 2.5 is not.
    std::optional<int64_t> integer(const char* key, int64_t lowest, int64_t highest, bool required = false);
    // A coordinate of the latest screenshot: at least 0 and less than its size on that axis.
    std::optional<double> pixel(const char* key, int64_t size, bool required, const char* axis);
    std::optional<std::string> text(const char* key, bool required);
    std::optional<bool> boolean(const char* key);
    // A list of strings.
    std::optional<std::vector<std::string>> texts(const char* key);
    // A string, or a number as its shortest decimal text.
    std::optional<std::string> textOrNumber(const char* key);
    std::optional<std::string> choice(const char* key, std::initializer_list<std::string_view> names, bool required);
    // A window id: its decimal text as list_windows gives it, or that number.
    std::optional<std::string> windowId(const char* key);

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Keeps the first problem.
    void set(std::string problem)
    {
        if (problem_.empty()) problem_ = std::move(problem);
    }

    static std::string formatted(double value);

private:
    std::optional<simdjson::dom::element> find(const char* key, bool required);
    std::nullopt_t fail(const char* key, const char* kind);

    simdjson::dom::object object_;
    std::string problem_;
};

}  // namespace mcp
