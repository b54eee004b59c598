// Told the words of each facet as they are read, for a front end that
// shows them (the dialogue echoes each header). The conversion says when;
// how the words look on a console is the front end's.
#pragma once

#include <string_view>

namespace tubewrap {

struct EchoHook {
    // The solid keyword, each header's two words (a binary header:
    // "facetnormal" and ""), and the end marker's words; `printed` after
    // the opening and each header, not after the end.
    void (*show)(void* context, std::string_view first, std::string_view second,
                 bool printed) = nullptr;
    void* context = nullptr;
};

inline bool echoes(const EchoHook& hook) {
    return hook.show != nullptr;
}

} // namespace tubewrap
