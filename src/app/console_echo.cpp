#include "app/console_echo.h"

#include "io/shown_text.h"
#include "stl/ascii/facet_text.h"

#include <cstring>

namespace tubewrap {

namespace {

constexpr std::size_t plain_words_max = 48;

bool plain(std::string_view words) {
    for (const char c : words) {
        if (needs_escape(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

void show_words(void* context, std::string_view first, std::string_view second, bool printed) {
    ByteWriter& console = *static_cast<ByteWriter*>(context);
    // A header's words and the printed line in one piece where the console
    // is buffered anyway: a million facets echo a million times.
    if (!console.flush_every_text && console.capacity >= 64 &&
        first.size() + second.size() <= plain_words_max && plain(first) && plain(second)) {
        char* out = reserve_bytes(console, 64);
        std::memcpy(out, first.data(), first.size());
        std::memcpy(out + first.size(), second.data(), second.size());
        std::size_t length = first.size() + second.size();
        if (printed) {
            std::memcpy(out + length, printed_text.data(), printed_text.size());
            length += printed_text.size();
        }
        console.length += length;
        return;
    }
    show_input_text(console, first);
    if (!second.empty()) {
        show_input_text(console, second);
    }
    if (printed) {
        show_text(console, printed_text);
    }
}

} // namespace

EchoHook console_echo(ByteWriter& console) {
    return {show_words, &console};
}

} // namespace tubewrap
