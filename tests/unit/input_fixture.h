// The fixture of the input tests: a fresh simulated desktop and fresh input state per test.
#pragma once

#include "jsonl/handle.h"
#include "protocol/json.h"
#include "input/input.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The modifier sets the tests hold.
inline constexpr platform::Modifiers noModifiers{};
inline constexpr platform::Modifiers shift = platform::Modifiers::of({platform::Modifier::shift});
inline constexpr platform::Modifiers ctrl = platform::Modifiers::of({platform::Modifier::control});
inline constexpr platform::Modifiers alt = platform::Modifiers::of({platform::Modifier::alt});
inline constexpr platform::Modifiers meta = platform::Modifiers::of({platform::Modifier::meta});
inline constexpr platform::Modifiers capsLock = platform::Modifiers::of({platform::Modifier::capsLock});

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        input::startInput();
    }

    static sim::Desktop& desk() { return sim::desktop(); }
    static input::State& held() { return input::state(); }

    // One screen of that size.
    static void oneScreen(double width, double height)
    {
        desk().screens = {{{0, 0, width, height}, {0, 0, width, height}}};
    }

    // Sends one request line through the dispatcher and returns the compact reply.
    static std::string request(const std::string& line)
    {
        const auto parsed = protocol::parseRequest(line);
        EXPECT_TRUE(parsed) << line;
        std::string out;
        protocol::encodeReply(jsonl::handle(parsed.value_or(protocol::Request{})), out);
        return out;
    }

    static std::vector<sim::InputEvent> takePosted()
    {
        std::vector<sim::InputEvent> events = std::move(desk().posted);
        desk().posted.clear();
        return events;
    }
};
