#pragma once
// The current entry's packed data through the decoder into the output
// writer (or, with no output file, into the CRC alone): what extraction and
// the test of an entry have in common. The CRC register starts afresh, the
// progress is shown, the packed bytes left unread are skipped, a failed
// write or a short archive ends the run with its message.

#include "decode/decode_entry.h"

// What the decoder is handed for the entry of entry_header: the archive,
// the password of the run when the entry is garbled, the report, the output
// writer as the sink (run_state.out_file, or the CRC alone), the progress.
DecodeIo current_entry_io();

// False when the packed data ran out before the entry's bytes did: the
// entry is damaged ("CRC Fehler!") whatever its CRC says. entry_header's
// packed_size is then what the decoder left unread, and io's key_pos where
// the garbling stopped.
bool decode_current_entry(DecodeIo& io);
inline bool decode_current_entry() {
    DecodeIo io = current_entry_io();
    return decode_current_entry(io);
}

// Lets go of what the workers decoded ahead of the archive file: called
// before the file is closed, since a descriptor's number comes back with
// the next file opened.
void drop_decoded_ahead();
