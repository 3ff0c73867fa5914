// Helpers of the fault tests: what the agent's process holds, and when a window has gone.
#pragma once

#include "rig.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace faults {

// Resident and peak resident memory of a process in kB, from /proc/PID/status.
struct Memory {
    int64_t rss = -1;
    int64_t hwm = -1;
};

inline Memory memoryOf(pid_t pid)
{
    Memory memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) memory.rss = std::strtoll(line.c_str() + 6, nullptr, 10);
        if (line.rfind("VmHWM:", 0) == 0) memory.hwm = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    return memory;
}

// The environment of an agent whose memory is measured: under AddressSanitizer freed blocks are
// held back in a quarantine of up to 256 MB, which would read as growth; with none the figures
// show what the program itself keeps. Other builds ignore the variable.
inline std::vector<std::string> measuredEnvironment()
{
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given ? given : "";
    options += std::string(options.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    return {"ASAN_OPTIONS=" + options};
}

// Whether the X server still knows the window.
inline bool windowExists(const rig::RigDisplay& display, uint32_t window)
{
    return rig::runTool(display, {"xprop", "-id", std::to_string(window), "-len", "0", "WM_NAME"}).status == 0;
}

}  // namespace faults
