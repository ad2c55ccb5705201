#pragma once
// Whether a run of the self-extractor ended the way the program ends: by
// itself (no signal, no sanitizer report), with one of its exit statuses,
// and with the message that belongs to that status as its last line.
#include <string>

#include "support/run_process.h"

// Empty when the ending is sound; otherwise what is wrong with it.
std::string ending_problem(const ProcessResult& r);
