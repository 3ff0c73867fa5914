#include "windows/inventory.h"
#include "windows_desktop.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace windowtest;
using windows::findWindow;
using windows::listWindows;

namespace {

class Inventory : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

void setProperty(WindowProperties& map, const std::string& key, WindowProperty value)
{
    for (auto& [name, existing] : map)
        if (name == key) {
            existing = std::move(value);
            return;
        }
    map.emplace_back(key, std::move(value));
}

void removeProperty(WindowProperties& map, const std::string& key)
{
    std::erase_if(map, [&](const auto& member) { return member.first == key; });
}

void setBounds(WindowProperties& map, const std::string& key, WindowProperty value)
{
    for (auto& [name, existing] : map)
        if (name == platform::kCGWindowBounds) setProperty(std::get<WindowProperties>(existing.value), key, value);
}

}  // namespace

TEST_F(Inventory, IdTextGrammar)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> id;
    } cases[] = {
        {"42", 42},          {"+42", 42},        {"0042", 42},           {"-0", 0},       {"-00", 0},
        {"+0", 0},           {"4294967295", 4294967295u}, {"0004294967295", 4294967295u},
        {"4294967296", {}},  {"99999999999999999999", {}}, {"-1", {}},   {"-42", {}},     {" 42", {}},
        {"42 ", {}},         {"4 2", {}},        {"0x2A", {}},           {"42.0", {}},    {"", {}},
        {"+", {}},           {"-", {}},          {"+-1", {}},            {"--0", {}},     {"٤٢", {}},
        {"42\n", {}},        {"1e3", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows::parseWindowId(c.text), c.id) << '"' << c.text << '"';
        // A text that does not parse never costs a read of the window list.
        sim::reset();
        sim::desktop().windowList->push_back(windowMap(c.id.value_or(7), 1, {0, 0, 100, 100}));
        const auto found = findWindow(c.text);
        EXPECT_EQ(found.has_value(), c.id.has_value()) << c.text;
        EXPECT_EQ(sim::desktop().windowListReads, c.id ? 1 : 0) << c.text;
    }
}

TEST_F(Inventory, FindWindowTakesTheFirstEntryWithTheNumber)
{
    addWindow(5, 10, {0, 0, 100, 100});
    addWindow(42, 11, {1, 2, 300, 200});
    addWindow(42, 12, {3, 4, 300, 200});
    const auto found = findWindow("42");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 11);
    expectFrame(found->bounds, {1, 2, 300, 200});
    EXPECT_FALSE(findWindow("6"));
}

// Each case spoils one window between two good ones; only that window may go.
TEST_F(Inventory, DropsMalformedOrFilteredWindowsOneAtATime)
{
    const double huge = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(WindowProperties&)> change;
        bool listed;
    } cases[] = {
        {"layer missing", [](auto& m) { removeProperty(m, platform::kCGWindowLayer); }, false},
        {"layer 1", [](auto& m) { setProperty(m, platform::kCGWindowLayer, {1.0}); }, false},
        {"layer -1", [](auto& m) { setProperty(m, platform::kCGWindowLayer, {-1.0}); }, false},
        {"layer 0.5", [](auto& m) { setProperty(m, platform::kCGWindowLayer, {0.5}); }, false},
        {"layer as text", [](auto& m) { setProperty(m, platform::kCGWindowLayer, {std::string("0")}); }, false},
        {"layer as Boolean", [](auto& m) { setProperty(m, platform::kCGWindowLayer, {false}); }, false},
        {"number missing", [](auto& m) { removeProperty(m, platform::kCGWindowNumber); }, false},
        {"number 2^32", [](auto& m) { setProperty(m, platform::kCGWindowNumber, {4294967296.0}); }, false},
        {"number -1", [](auto& m) { setProperty(m, platform::kCGWindowNumber, {-1.0}); }, false},
        {"number 1.5", [](auto& m) { setProperty(m, platform::kCGWindowNumber, {1.5}); }, false},
        {"number as text", [](auto& m) { setProperty(m, platform::kCGWindowNumber, {std::string("9")}); }, false},
        {"pid missing", [](auto& m) { removeProperty(m, platform::kCGWindowOwnerPID); }, false},
        {"pid 2^31", [](auto& m) { setProperty(m, platform::kCGWindowOwnerPID, {2147483648.0}); }, false},
        {"own pid", [](auto& m) { setProperty(m, platform::kCGWindowOwnerPID, {4242.0}); }, false},
        {"negative pid", [](auto& m) { setProperty(m, platform::kCGWindowOwnerPID, {-2147483648.0}); }, true},
        {"bounds missing", [](auto& m) { removeProperty(m, platform::kCGWindowBounds); }, false},
        {"bounds as text", [](auto& m) { setProperty(m, platform::kCGWindowBounds, {std::string("{}")}); }, false},
        {"bounds without height",
         [](auto& m) {
             for (auto& [k, v] : m)
                 if (k == platform::kCGWindowBounds) removeProperty(std::get<WindowProperties>(v.value), "Height");
         },
         false},
        {"bounds width as text", [](auto& m) { setBounds(m, "Width", {std::string("100")}); }, false},
        {"width 79.9", [](auto& m) { setBounds(m, "Width", {79.9}); }, false},
        {"height 59.9", [](auto& m) { setBounds(m, "Height", {59.9}); }, false},
        {"width not a number", [](auto& m) { setBounds(m, "Width", {std::nan("")}); }, false},
        {"80 x 60", [](auto& m) { setBounds(m, "Width", {80.0}), setBounds(m, "Height", {60.0}); }, true},
        {"-80 x -60", [](auto& m) { setBounds(m, "Width", {-80.0}), setBounds(m, "Height", {-60.0}); }, true},
        {"infinite width", [huge](auto& m) { setBounds(m, "Width", {huge}); }, true},
        {"alpha 0.049", [](auto& m) { setProperty(m, platform::kCGWindowAlpha, {0.049}); }, false},
        {"alpha 0.05", [](auto& m) { setProperty(m, platform::kCGWindowAlpha, {0.05}); }, true},
        {"alpha missing", [](auto& m) { removeProperty(m, platform::kCGWindowAlpha); }, true},
        {"alpha as text", [](auto& m) { setProperty(m, platform::kCGWindowAlpha, {std::string("0")}); }, true},
        // The names of macOS system processes are that back end's to drop: an X application
        // may well be called so.
        {"owner Dock", [](auto& m) { setProperty(m, platform::kCGWindowOwnerName, {std::string("Dock")}); }, true},
        {"owner Window Server",
         [](auto& m) { setProperty(m, platform::kCGWindowOwnerName, {std::string("Window Server")}); }, true},
        {"owner name missing", [](auto& m) { removeProperty(m, platform::kCGWindowOwnerName); }, true},
        {"title as number", [](auto& m) { setProperty(m, platform::kCGWindowName, {3.0}); }, true},
    };
    for (const Case& c : cases) {
        sim::reset();
        auto& list = *sim::desktop().windowList;
        list.push_back(windowMap(1, 100, {0, 0, 500, 400}, "first", "A"));
        WindowProperties spoilt = windowMap(2, 101, {10, 20, 300, 200}, "middle", "B");
        c.change(spoilt);
        list.push_back(spoilt);
        list.push_back(windowMap(3, 102, {0, 0, 500, 400}, "last", "C"));

        const auto entries = listWindows();
        ASSERT_EQ(entries.size(), c.listed ? 3u : 2u) << c.what;
        EXPECT_EQ(entries.front().id, 1u) << c.what;
        EXPECT_EQ(entries.back().id, 3u) << c.what;
        if (c.listed) {
            EXPECT_EQ(entries[1].id, 2u) << c.what;
        }
    }
}

TEST_F(Inventory, EntryFieldsAndAbsentTexts)
{
    auto& list = *sim::desktop().windowList;
    list.push_back(windowMap(9, 77, {-5.5, 30.25, 640, 480}, "Ünïcode ✓", "Editor"));
    WindowProperties bare = windowMap(10, 78, {0, 0, 100, 100});
    removeProperty(bare, platform::kCGWindowName);
    removeProperty(bare, platform::kCGWindowOwnerName);
    list.push_back(bare);

    const auto entries = listWindows();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, 9u);
    EXPECT_EQ(entries[0].pid, 77);
    EXPECT_EQ(entries[0].title, "Ünïcode ✓");
    EXPECT_EQ(entries[0].app, "Editor");
    expectFrame(entries[0].bounds, {-5.5, 30.25, 640, 480});
    EXPECT_EQ(entries[1].title, "");
    EXPECT_EQ(entries[1].app, "");
}

TEST_F(Inventory, NoListOrAnEmptyOne)
{
    sim::desktop().windowList.reset();
    EXPECT_TRUE(listWindows().empty());
    EXPECT_FALSE(findWindow("1"));
    EXPECT_EQ(request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
    sim::desktop().windowList.emplace();
    EXPECT_EQ(request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
}

TEST_F(Inventory, WindowsReplyKeepsListOrderAndTruncatesSizes)
{
    auto& list = *sim::desktop().windowList;
    list.push_back(windowMap(300, 1, {0, 0, 100.9, 60.99}, "one", "A"));
    list.push_back(windowMap(7, 2, {0, 0, 200, 100}, "two", "B"));
    list.push_back(windowMap(4294967295u, 1, {50, 50, -120.7, -80.2}, "three", "A"));
    EXPECT_EQ(request(R"({"op":"windows","id":"300"})"),
              R"({"windows":[{"id":"300","title":"one","app":"A","w":100,"h":60},)"
              R"({"id":"7","title":"two","app":"B","w":200,"h":100},)"
              R"({"id":"4294967295","title":"three","app":"A","w":120,"h":80}],"ok":true})");
}
