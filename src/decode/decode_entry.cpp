#include "decode/decode_entry.h"

#include "decode/decoder.h"
#include "decode/window.h"

namespace {
// The entries of a run are decoded one after another, by this one decoder.
uint8_t entry_read_block[READ_BLOCK_SIZE + ZERO_BLOCK];
constinit Decoder entry_decoder;
}  // namespace

Decoded decode_entry(DecodeIo& io, int method) {
    read_into(entry_decoder, entry_read_block);
    return method == 0 ? copy_stored(entry_decoder, io) : decode_window(entry_decoder, io);
}
