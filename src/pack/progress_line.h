#pragma once
// kobpack's progress line on a terminal: the file being packed, "[k/n]"
// before it, rewritten in place.
#include <cstddef>
#include <string>

void show_progress(std::size_t index, std::size_t count, const std::string& name);
void end_progress();  // the line cleared
