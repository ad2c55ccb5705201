// Placeholder: replaced by the module's implementation.
#include "decode/decode_entry.h"

#include <cstdlib>

std::size_t password_pos = 0;
void decode_entry() { std::abort(); }
void show_memory() {}
