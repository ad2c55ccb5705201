/*
 * Defines the one shared header record, constant-initialised before any code runs.
 */
#include "archive/entry_header.h"

constinit EntryHeader entry_header{};
