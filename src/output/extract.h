#pragma once
// Commands e and x for one entry.
bool extract_entry();  // true when the entry counts as extracted
