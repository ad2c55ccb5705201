#pragma once
// A stored name as it is shown: each control character in a visible form
// (^A, ^[, ^?), so that no name can drive the terminal or hide what is
// written behind it; display_name also pads it. One static buffer each.
const char* visible_name(const char* name);
const char* display_name(const char* name);
