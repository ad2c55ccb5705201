/*
 * Decides whether a failed host call is repeated: the error is classed, wrapped with its drive and
 * put to the installed handler, whose answer becomes true, false or the end of the run.
 */
#include "fs/critical.h"

#include <cctype>
#include <cstdint>

#include "host/descriptor.h"
#include "host/run_end.h"

CriticalAction fail_critical_error(const CriticalError&) {
    return CRITICAL_FAIL;
}

CriticalHandler critical_handler = fail_critical_error;

bool critical_retry(int err, bool is_write, const char* dos_path) {
    CriticalError error;
    int code = media_error_code(err, is_write);
    if (code < 0) return false;
    error.code = code;
    error.is_write = is_write;
    // For "b:\x" the drive becomes B; a path without letter and colon keeps the default C. The
    // cast matters because isalpha is undefined for negative char values, as bytes from 0x80 up
    // can be.
    if (dos_path && dos_path[0] && dos_path[1] == ':' && std::isalpha(uint8_t(dos_path[0])))
        error.drive = char(std::toupper(uint8_t(dos_path[0])));
    switch (critical_handler(error)) {
        case CRITICAL_RETRY:
            return true;
        case CRITICAL_TERMINATE:
            end_run(2);
        case CRITICAL_FAIL:
            break;
    }
    // The handler may have made host calls that changed the error, so it is put back before
    // returning false.
    set_host_error(err);
    return false;
}
