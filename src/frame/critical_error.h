#pragma once
// The handler of the host's critical errors: the message, "Wiederholen
// (j/n)? " and its three answers.
#include "fs/critical.h"

extern const char* const CRITICAL_ERROR_TEXTS[14];

CriticalAction on_critical_error(const CriticalError& error);
