#include "decode/decode_entry.h"

#include "decode/decoder.h"
#include "decode/window.h"

namespace {
// The entries of a run are decoded one after another, by this one decoder.
constinit Decoder entry_decoder;
}  // namespace

Decoded decode_entry(DecodeIo& io, int method) {
    return method == 0 ? copy_stored(entry_decoder, io) : decode_window(entry_decoder, io);
}
