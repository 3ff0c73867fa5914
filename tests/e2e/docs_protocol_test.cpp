// The documents cannot drift from the agent: every example session in docs/protocol.md and the
// README is sent, line by line, to a real agent on a rig display, and each reply must have the
// shape the document shows: the same keys, the same value types, the same Booleans and "error"
// texts. The example window id is replaced by the id of a probe window, and the example id of an
// accessible window by that of a GTK dialog on the accessibility bus.
#include "rig.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The id the documents use for "a window on this desktop".
constexpr std::string_view kExampleId = "20971527";
// The id they use for a window whose controls the accessibility service shows: a zenity entry
// dialog titled "deskhand docs entry".
constexpr std::string_view kAccessibleId = "23068679";

const std::filesystem::path sourceDir =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

struct Exchange {
    int line = 0;
    std::string request;
    std::string reply;
    bool answered = false;
};

struct Session {
    std::string file;
    int line = 0;
    std::vector<Exchange> exchanges;
    std::string name;  // the test's name
};

// The example sessions of a Markdown file: fenced blocks with lines "> request" and "< reply".
std::vector<Session> readSessions(const std::string& file)
{
    std::ifstream in(sourceDir / file);
    std::vector<Session> sessions;
    std::string text;
    bool fenced = false;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const size_t indent = text.find_first_not_of(' ');
        const std::string_view line = indent == std::string::npos ? "" : std::string_view(text).substr(indent);
        if (line.starts_with("```")) {
            fenced = !fenced;
            if (fenced) sessions.push_back({file, number + 1, {}, {}});
            else if (sessions.back().exchanges.empty()) sessions.pop_back();
            continue;
        }
        if (!fenced) continue;
        if (line.starts_with("> ")) {
            sessions.back().exchanges.push_back({number, std::string(line.substr(2)), "", false});
        } else if (line.starts_with("< ")) {
            auto& exchanges = sessions.back().exchanges;
            // A reply without its request is kept as a request of nothing, which the test reports.
            if (exchanges.empty() || exchanges.back().answered) exchanges.push_back({number, "", "", false});
            exchanges.back().reply = std::string(line.substr(2));
            exchanges.back().answered = true;
        }
    }
    return sessions;
}

// GoogleTest names a session by where it is written.
void PrintTo(const Session& session, std::ostream* out)
{
    *out << session.file << ":" << session.line;
}

std::vector<std::string> testNames(const std::vector<Session>& sessions);

std::vector<Session> allSessions()
{
    std::vector<Session> sessions = readSessions("docs/protocol.md");
    for (Session& session : readSessions("README.md")) sessions.push_back(std::move(session));
    const std::vector<std::string> names = testNames(sessions);
    for (size_t i = 0; i < sessions.size(); ++i) sessions[i].name = names[i];
    return sessions;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string typeName(simdjson::dom::element_type type)
{
    using T = simdjson::dom::element_type;
    switch (type) {
    case T::ARRAY: return "a list";
    case T::OBJECT: return "an object";
    case T::INT64:
    case T::UINT64: return "an integer";
    case T::DOUBLE: return "a fraction";
    case T::STRING: return "a string";
    case T::BOOL: return "a Boolean";
    case T::NULL_VALUE: return "null";
    }
    return "?";
}

bool isInteger(simdjson::dom::element_type type)
{
    return type == simdjson::dom::element_type::INT64 || type == simdjson::dom::element_type::UINT64;
}

// Where the reply differs in shape from the documented one: keys, value types, Booleans and
// "error" texts; empty when it has the documented shape. Each entry of a list is held against
// the first documented entry.
std::string shapeDifference(simdjson::dom::element documented, simdjson::dom::element actual,
                            const std::string& path)
{
    using T = simdjson::dom::element_type;
    const T want = documented.type(), got = actual.type();
    if (got == T::DOUBLE || got == T::NULL_VALUE) return path + " is " + typeName(got) + ", which no reply may hold";
    if (want != got && !(isInteger(want) && isInteger(got)))
        return path + " is " + typeName(got) + ", documented as " + typeName(want);
    if (want == T::BOOL && bool(documented) != bool(actual))
        return path + " is " + (bool(actual) ? "true" : "false") + ", documented as " +
               (bool(documented) ? "true" : "false");
    if (want == T::STRING && path.ends_with(".error") &&
        std::string_view(documented) != std::string_view(actual))
        return path + " is \"" + std::string(std::string_view(actual)) + "\", documented as \"" +
               std::string(std::string_view(documented)) + "\"";
    if (want == T::ARRAY) {
        const simdjson::dom::array documentedList = documented, actualList = actual;
        if (documentedList.size() == 0) return {};
        size_t index = 0;
        for (simdjson::dom::element entry : actualList) {
            std::string difference =
                shapeDifference(documentedList.at(0), entry, path + "[" + std::to_string(index++) + "]");
            if (!difference.empty()) return difference;
        }
    }
    if (want == T::OBJECT) {
        const simdjson::dom::object documentedMap = documented, actualMap = actual;
        for (auto [key, value] : documentedMap) {
            simdjson::dom::element other;
            if (actualMap.at_key(key).get(other)) return path + "." + std::string(key) + " is missing";
            std::string difference = shapeDifference(value, other, path + "." + std::string(key));
            if (!difference.empty()) return difference;
        }
        for (auto [key, value] : actualMap) {
            simdjson::dom::element other;
            if (documentedMap.at_key(key).get(other))
                return path + "." + std::string(key) + " is in the reply but not documented";
        }
    }
    return {};
}

// A name that stays put while the document grows elsewhere: the file, the session's first
// operation and how many sessions of the file began with that operation before it.
std::vector<std::string> testNames(const std::vector<Session>& sessions)
{
    std::vector<std::string> names;
    std::map<std::string, int> seen;
    for (const Session& session : sessions) {
        std::string op = "line";
        if (!session.exchanges.empty()) {
            const std::string& request = session.exchanges.front().request;
            const size_t at = request.find("\"op\":\"");
            if (at != std::string::npos)
                op = request.substr(at + 6, request.find('"', at + 6) - (at + 6));
        }
        std::string name = session.file + "_" + op;
        const int ordinal = ++seen[name];
        name += '_';
        name += std::to_string(ordinal);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        names.push_back(name);
    }
    return names;
}

class DocumentedSession : public testing::TestWithParam<Session> {
protected:
    static void SetUpTestSuite()
    {
        display = std::make_unique<rig::RigDisplay>(rig::DisplayOptions{.accessibility = true});
        probe = std::make_unique<rig::Probe>(*display, rig::ProbeOptions{"deskhand docs probe", "400x300", {}});
    }
    static void TearDownTestSuite()
    {
        probe.reset();
        display.reset();
    }

    static std::unique_ptr<rig::RigDisplay> display;
    static std::unique_ptr<rig::Probe> probe;
};

// A zenity entry dialog for the sessions that use the accessible window's id; it is there only for
// them, as other sessions show the window list.
struct AccessibleDialog {
    std::unique_ptr<rig::Program> program;
    std::string id;

    AccessibleDialog(const rig::RigDisplay& display, rig::Agent& agent)
    {
        rig::ProgramOptions options;
        options.desktopSession = true;
        options.ownGroup = true;
        program = std::make_unique<rig::Program>(
            display, std::vector<std::string>{"zenity", "--entry", "--title=deskhand docs entry", "--text=Your name"},
            options);
        rig::waitUntil(
            [&] {
                const rig::ToolResult found = rig::runTool(display, {"xdotool", "search", "--name", "^deskhand docs entry$"});
                if (found.status != 0 || found.out.empty()) return false;
                id = found.out.substr(0, found.out.find('\n'));
                return true;
            },
            std::chrono::milliseconds(20000));
        // The dialog joins the accessibility bus a moment after it shows.
        rig::waitUntil(
            [&] {
                return agent.request(R"({"op":"elements","id":")" + id + R"(","depth":0})").find("\"ok\":true") !=
                       std::string::npos;
            },
            std::chrono::milliseconds(20000));
    }
};

std::unique_ptr<rig::RigDisplay> DocumentedSession::display;
std::unique_ptr<rig::Probe> DocumentedSession::probe;

TEST_P(DocumentedSession, RepliesHaveTheDocumentedShape)
{
    const Session& session = GetParam();
    const std::string id = std::to_string(probe->window());
    rig::Agent agent(*display, {"DBUS_SESSION_BUS_ADDRESS=" + display->bus()});
    std::unique_ptr<AccessibleDialog> dialog;
    for (const Exchange& exchange : session.exchanges)
        if (!dialog && exchange.request.find(kAccessibleId) != std::string::npos)
            dialog = std::make_unique<AccessibleDialog>(*display, agent);
    const std::string dialogId = dialog ? dialog->id : std::string(kAccessibleId);
    simdjson::dom::parser documentedParser, actualParser;
    for (const Exchange& exchange : session.exchanges) {
        SCOPED_TRACE(session.file + ":" + std::to_string(exchange.line) + ": " + exchange.request);
        ASSERT_FALSE(exchange.request.empty()) << "a reply line with no request line before it";
        ASSERT_TRUE(exchange.answered) << "a request line with no reply line after it";
        simdjson::dom::element documented;
        ASSERT_FALSE(documentedParser.parse(exchange.reply).get(documented))
            << "the documented reply is not JSON: " << exchange.reply;

        const std::string line =
            agent.request(replaceAll(replaceAll(exchange.request, kExampleId, id), kAccessibleId, dialogId));
        simdjson::dom::element actual;
        ASSERT_FALSE(actualParser.parse(line).get(actual)) << "the reply is not JSON: " << line;
        EXPECT_EQ(shapeDifference(documented, actual, "reply"), "") << "reply: " << line;
        for (size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1))
            ASSERT_TRUE(at > 0 && line[at - 1] == '\\') << "a solidus is not escaped: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedSession, testing::ValuesIn(allSessions()),
                         [](const testing::TestParamInfo<Session>& info) { return info.param.name; });

// The operations the agent handles: the names in the dispatcher's table, read from its source so
// that an operation added there needs an example before this test passes.
std::vector<std::string> handledOperations()
{
    std::ifstream in(sourceDir / "src/jsonl/handle.cpp");
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t begin = source.find("operations[] = {");
    const size_t end = source.find("};", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string table = source.substr(begin, end - begin);
    std::vector<std::string> names;
    const std::regex entry(R"re(\{"(\w+)",)re");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The documents hold examples at all, and every operation the agent handles has at least one.
TEST(DocumentedSessions, EveryOperationHasAnExample)
{
    const std::vector<Session> sessions = allSessions();
    ASSERT_FALSE(sessions.empty());
    const std::vector<std::string> operations = handledOperations();
    ASSERT_FALSE(operations.empty()) << "no operation table in src/jsonl/handle.cpp";
    for (const std::string& op : operations) {
        const std::string wanted = "\"op\":\"" + op + "\"";
        bool found = false;
        for (const Session& session : sessions)
            for (const Exchange& exchange : session.exchanges)
                found = found || exchange.request.find(wanted) != std::string::npos;
        EXPECT_TRUE(found) << "no example request for " << op;
    }
}

}  // namespace
