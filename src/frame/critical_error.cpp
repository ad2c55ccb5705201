// Placeholder: replaced by the module's implementation.
#include "frame/critical_error.h"

#include <cstdlib>

const char* const CRITICAL_ERROR_TEXTS[14] = {};
CriticalAction on_critical_error(const CriticalError&) { return CRITICAL_FAIL; }
CriticalAction fail_critical_error(const CriticalError&) { return CRITICAL_FAIL; }
int file_exists_quietly(const char*) { std::abort(); }
