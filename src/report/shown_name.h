#pragma once
// A stored name as it is shown: each control character in a visible form
// (^A, ^[, ^?), so that no name can drive the terminal or hide what is
// written behind it, and a Linux name with the characters that code page
// 437 lacks; display_name also pads it. One static buffer each.
#include <cstddef>

const char* visible_name(const char* name);
const char* display_name(const char* name);
// The columns that a shown name takes: a character carried in UTF-8 is one.
std::size_t shown_columns(const char* shown);
