#include "frame/critical_error.h"

#include <cstdio>
#include <cstring>

#include "console/prompt.h"
#include "fs/file_services.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

const char* const CRITICAL_ERROR_TEXTS[14] = {
    "Write protect error", "Invalid unit",
    "Not ready",           "Invalid device request",
    "Data error! (CRC)",   "Invalid device request parameters",
    "Seek error",          "Invalid media type",
    "Sector not found",    "Printer out of paper",
    "Write fault",         "Read fault",
    "General failure",     "Internal error",
};

// Set while the question is out. A critical error met inside it (output
// that fails while the question is shown, or the exit path after the end
// of input) fails at once instead of asking again without end.
static bool asking = false;

CriticalAction on_critical_error(const CriticalError& error) {
    if (asking) return CRITICAL_FAIL;
    asking = true;
    const char* operation = error.is_write ? "beim Schreiben von" : "beim Lesen von";
    const char* text = CRITICAL_ERROR_TEXTS[error.code >= 0 && error.code < 13 ? error.code : 13];
    char message[128];
    if (error.is_disk)
        format_text(message, sizeof message, "\r\n%s %s Laufwerk %c\r\n", text, operation,
                    error.drive);
    else if (error.char_device)
        format_text(message, sizeof message, "\r\n%s %s Gerät %.8s\r\n"_cp, text, operation,
                    error.device_name);
    else
        format_text(message, sizeof message, "%s", "\r\nKritischer Gerätefehler.\r\n"_cp);
    print_direct(message);

    // Only the first three letters answer; the others stand in the list and
    // repeat the question like any other key.
    const char* keys = "JNAIüGK"_cp;
    for (;;) {
        print_direct("Wiederholen (j/n)? ");
        int key = read_key();
        char echo[2] = {char(key), 0};
        print_direct(echo);
        print_direct("\r\n");
        int upper = cp437_upper(uint8_t(key));
        const char* hit = upper ? std::strchr(keys, upper) : nullptr;
        if (!hit || hit - keys >= 3) continue;
        asking = false;
        if (*hit == 'J') return CRITICAL_RETRY;
        if (*hit == 'N') return CRITICAL_FAIL;
        return CRITICAL_TERMINATE;
    }
}
