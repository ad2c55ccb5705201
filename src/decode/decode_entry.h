#pragma once
// Turns the packed data of the current entry into its original bytes and
// hands them to write_output: the stored copy of method 0, the window
// decoder of methods 1 to 3.
#include <cstddef>

inline constexpr std::size_t WINDOW_SIZE = 26624;
inline constexpr std::size_t STORED_CHUNK = 24576;

// The position in the password of the next garbling key; the callers set it
// to 0 right before an entry's data is decoded.
extern std::size_t password_pos;

// False when the packed data ran out before the entry's bytes did: the
// entry is damaged ("CRC Fehler!") whatever its CRC says.
bool decode_entry();
void show_memory();
