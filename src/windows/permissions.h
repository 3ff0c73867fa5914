// Whether the agent may do its work: control other applications' windows and post input to
// them, and capture what the screens show.
#pragma once

namespace windows {

struct Permissions {
    bool control = false;  // windows may be controlled and input posted
    bool capture = false;  // windows and screens may be captured
};

// Both permissions; with prompt, the system may ask the user for each missing one (screen
// capture only once its check has failed), without waiting for the answer.
Permissions permissions(bool prompt);

}  // namespace windows
