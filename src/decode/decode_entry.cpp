#include "decode/decode_entry.h"

#include "decode/window.h"

Decoded decode_entry(DecodeIo& io, int method) {
    return method == 0 ? copy_stored(io) : decode_window(io);
}
