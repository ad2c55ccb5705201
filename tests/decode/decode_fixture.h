/*
 * Prepares the global run state, entry header and settings that the decoder works with, and runs
 * the window decoder on one reference input. SetUp resets those globals and opens the message
 * file; run_window then opens the archive and output, fills in the entry, decodes, and reads the
 * results back from the streams, the files and the io record. Because the globals and the decoder
 * outlive a test, each test starts with a reset, and TearDown closes whatever is still open.
 */
#pragma once
// The program's records set up for one entry's data: an archive file with
// the packed bytes behind a prefix, a message file, an output file, and the
// fast decoder's observable results in the oracle's terms.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "decode/decode_entry.h"
#include "decode/decoder.h"
#include "decode/reference_decoder.h"
#include "decode/window.h"
#include "frame/startup.h"
#include "fs/stream.h"
#include "output/entry_data.h"
#include "run/run_state.h"
#include "support/run_process.h"

// The tests' own decoder, kept from test to test as the program keeps its one.
inline uint8_t fixture_read_block[READ_BLOCK_SIZE + ZERO_BLOCK];
inline Decoder fixture_decoder;

class EntryFixture : public testing::Test {
protected:
    Decoder& dec = fixture_decoder;
    TempDir dir;
    Stream* msg = nullptr;
    int64_t data_start = 0;
    DecodeIo io;  // of the entry set_entry describes

    void SetUp() override {
        read_into(dec, fixture_read_block);
        reset_run();
        entry_header = {};
        run_settings.progress_mode = 1;
        msg = stream_adopt(open(dir.file("msg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                           STREAM_WRITE, "MSG");
        // Both globals alias msg, so TearDown closes the stream once through msg and merely nulls
        // the other two.
        run_state.msg_stream = msg;
        std_out = msg;
    }
    void TearDown() override {
        close_stream_var(run_state.arc_file);
        close_stream_var(run_state.out_file);
        close_stream_var(msg);
        run_state.msg_stream = nullptr;
        std_out = nullptr;
    }
    // Nulling the caller's pointer makes a second close do nothing, so TearDown can follow a
    // run_window that has already closed its streams.
    static void close_stream_var(Stream*& s) {
        if (s) stream_close(s);
        s = nullptr;
    }

    // The archive: `prefix` bytes of 0xAA, the data, then "NEXT".
    void open_archive(const std::vector<uint8_t>& data, std::size_t prefix = 5) {
        std::string bytes(prefix, '\xAA');
        bytes.append(data.begin(), data.end());
        // With bytes behind the data, a decoder that reads too far gets them instead of the end of
        // the file, and file_bytes_read shows it.
        bytes += "NEXT";
        write_file(dir.file("arc"), bytes);
        run_state.arc_file =
            stream_adopt(open(dir.file("arc").c_str(), O_RDONLY), STREAM_READ, "ARC");
        stream_seek(run_state.arc_file, int64_t(prefix), 0);
        data_start = int64_t(prefix);
    }
    // The archive ends right after `data`, which may be shorter than packed_size.
    void open_truncated(const std::vector<uint8_t>& data) {
        write_file(dir.file("arc"), std::string(data.begin(), data.end()));
        run_state.arc_file =
            stream_adopt(open(dir.file("arc").c_str(), O_RDONLY), STREAM_READ, "ARC");
        data_start = 0;
    }
    // Overwrites run_state.out_file without closing it, so an earlier output must be closed first.
    // O_TRUNC makes output() return the latest run's bytes alone.
    void open_output(unsigned flags = 0) {
        run_state.out_file =
            stream_adopt(open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                         STREAM_WRITE | flags, "OUT");
    }
    std::string output() {
        if (run_state.out_file) stream_flush(run_state.out_file);
        return read_file(dir.file("out"));
    }
    std::string messages() {
        stream_flush(msg);
        return read_file(dir.file("msg"));
    }

    void set_entry(const ReferenceInput& in, int method = 1) {
        entry_header.method = uint8_t(method);
        entry_header.packed_size = in.packed_size;
        entry_header.original_size = in.original_size;
        entry_header.entry_garbled = in.garbled;
        entry_header.garble_modifier = in.modifier;
        // c_str() points into the caller's input, so `in` has to outlive the decoding.
        run_settings.password = in.password.c_str();
        run_settings.garble = in.garbled;
        io = current_entry_io();
    }

    // Runs the window decoder on `in` and gathers what the oracle reports.
    ReferenceResult run_window(const ReferenceInput& in, bool truncated = false) {
        if (truncated)
            open_truncated(in.file);
        else
            open_archive(in.file);
        open_output();
        set_entry(in);
        // Messages pile up in one file during a test; searching from this size on keeps an earlier
        // run's error from counting for this one.
        std::size_t seen = messages().size();
        decode_window(dec, io);
        ReferenceResult r;
        std::string out = output();
        r.output.assign(out.begin(), out.end());
        r.packed_left = io.packed_size;
        // The position is absolute, so the prefix comes off: at 105 with a prefix of 5, 100 bytes
        // were read. It must be taken before the archive is closed.
        r.file_bytes_read = uint64_t(stream_tell(run_state.arc_file) - data_start);
        r.password_pos = io.key_pos;
        r.bad_table = messages().find("Korrupte Daten", seen) != std::string::npos;
        close_stream_var(run_state.arc_file);
        close_stream_var(run_state.out_file);
        return r;
    }

    void expect_same(const ReferenceResult& fast, const ReferenceResult& slow) {
        EXPECT_EQ(slow.bad_table, fast.bad_table);
        EXPECT_EQ(slow.output.size(), fast.output.size());
        // Compared as a bool so that a mismatch doesn't print both buffers; the size check above
        // still gives numbers.
        EXPECT_TRUE(slow.output == fast.output);
        EXPECT_EQ(slow.packed_left, fast.packed_left);
        EXPECT_EQ(slow.file_bytes_read, fast.file_bytes_read);
        EXPECT_EQ(slow.password_pos, fast.password_pos);
    }
};

inline ReferenceInput input_of(const std::vector<uint8_t>& packed, uint32_t original_size) {
    ReferenceInput in;
    in.file = packed;
    in.packed_size = uint32_t(packed.size());
    in.original_size = original_size;
    return in;
}
