#include "pack/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "pack/kobpack_cli.h"
#include "runtime/cp437.h"

static bool progress_shown = false;

// The line fits the terminal: a line that wrapped would stay on the screen.
// Too long a name loses its middle.
void show_progress(std::size_t index, std::size_t count, const std::string& name) {
    if (options.quiet || !isatty(2)) return;
    std::string head = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] ";
    struct winsize ws {};
    std::size_t width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    std::size_t room = width > head.size() + 1 ? width - head.size() - 1 : 0;
    std::string shown = name;  // code page 437: one byte, one column
    if (shown.size() > room) {
        if (room < 5) {
            shown = shown.substr(0, room);
        } else {
            std::size_t keep = room - 3;
            std::string tail = shown.substr(shown.size() - (keep - keep / 2));
            shown.resize(keep / 2);
            shown.append("...").append(tail);
        }
    }
    std::fprintf(stderr, "\r%s%s\033[K", head.c_str(), cp437_to_utf8(shown).c_str());
    std::fflush(stderr);
    progress_shown = true;
}

void end_progress() {
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
}
