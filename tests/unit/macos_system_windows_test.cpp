// The macOS back end's rule for the window server's and the Dock's own windows, which are no
// application's: plain C++, so it runs here too.
#include "platform/macos/system_windows.h"
#include "windows_desktop.h"

using windowtest::windowMap;

TEST(MacosSystemWindows, OnlyTheExactOwnerNamesOfTheSystemProcesses)
{
    struct Case {
        const char* what;
        platform::WindowProperty owner;
        bool system;
    } cases[] = {
        {"Dock", {std::string("Dock")}, true},
        {"Window Server", {std::string("Window Server")}, true},
        {"dock", {std::string("dock")}, false},
        {"Dock with a space", {std::string("Dock ")}, false},
        {"Finder", {std::string("Finder")}, false},
        {"empty", {std::string("")}, false},
        {"a number", {3.0}, false},
        {"no value", {}, false},
    };
    for (const Case& c : cases) {
        platform::WindowProperties window = windowMap(2, 101, {0, 0, 300, 200});
        for (auto& [key, value] : window)
            if (key == platform::kCGWindowOwnerName) value = c.owner;
        EXPECT_EQ(macos::systemProcessWindow(window), c.system) << c.what;
    }
    platform::WindowProperties unnamed = windowMap(3, 102, {0, 0, 300, 200});
    std::erase_if(unnamed, [](const auto& member) { return member.first == platform::kCGWindowOwnerName; });
    EXPECT_FALSE(macos::systemProcessWindow(unnamed));
}
