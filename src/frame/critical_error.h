#pragma once
// The handler of the host's critical errors (the message, "Wiederholen
// (j/n)? " and its three answers) and the existence test that must not ask.
#include "fs/critical.h"

extern const char* const CRITICAL_ERROR_TEXTS[14];

CriticalAction on_critical_error(const CriticalError& error);
CriticalAction fail_critical_error(const CriticalError& error);
int file_exists_quietly(const char* name);  // 1 exists, 0 otherwise
