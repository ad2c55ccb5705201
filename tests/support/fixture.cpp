/*
 * Turns a described archive into files on disk through ArchiveWriter, giving a test a program to
 * run or bytes to inspect. The writer is opened, fed the entries in order and closed, and the
 * first nonzero result skips the steps still to come. Failures are reported to the running test
 * without ending it, so the code here checks the file list before using its first element.
 */
#include "support/fixture.h"

#include <gtest/gtest.h>

#include "pack/archive_writer.h"
#include "pack/sfx_image.h"

FixtureEntry directory(const std::string& name, uint32_t timestamp) {
    FixtureEntry e;
    e.name = name;
    e.file_type = TYPE_DIRECTORY;
    e.timestamp = timestamp;
    e.file_mode = 0x10;
    return e;
}

FixtureEntry label(const std::string& text, uint32_t timestamp) {
    FixtureEntry e;
    e.name = text;
    e.file_type = TYPE_LABEL;
    e.timestamp = timestamp;
    e.file_mode = 0x08;
    return e;
}

static HeaderRecord main_header(const FixtureArchive& a) {
    HeaderRecord h;
    h.file_type = TYPE_MAIN;
    h.timestamp = a.created;
    // In the main header this field carries the modification time, not a size.
    h.packed_size = a.modified;
    h.name = a.file_name;
    h.comment = a.comment;
    // Runs last, so that a test can override what was set above.
    if (a.adjust_main) a.adjust_main(h);
    return h;
}

std::vector<std::string> write_fixture(const FixtureArchive& a, const std::string& dir) {
    ArchiveWriter w;
    w.path = dir + "/" + a.file_name;
    w.volume_size = a.volume_size;
    w.main = main_header(a);
    w.executable = a.with_stub;
    if (a.with_stub) {
        std::string error;
        if (!read_whole_file(stub_path(), &w.prefix, &error)) ADD_FAILURE() << error;
    }
    // Goes behind the stub, if there is one, and in front of the main header.
    w.prefix.insert(w.prefix.end(), a.before_main.begin(), a.before_main.end());
    int r = open_archive(w);
    for (std::size_t i = 0; r == 0 && i < a.entries.size(); ++i) {
        const FixtureEntry& e = a.entries[i];
        // Raw bytes bypass the entry's other fields, its adjust hook included.
        if (!e.raw.empty()) {
            r = write_raw(w, Bytes(e.raw.begin(), e.raw.end()));
            continue;
        }
        EntrySource s;
        s.name = e.name;
        s.file_type = e.file_type;
        s.method = e.method;
        s.timestamp = e.timestamp;
        s.file_mode = e.file_mode;
        s.comment = e.comment;
        s.password = e.password;
        s.garble_modifier = e.garble_modifier;
        s.permissions = e.permissions;
        s.host_name = e.host_name;
        s.extras = e.extras;
        s.adjust = e.adjust;
        Bytes data =
            e.file_type == TYPE_TEXT ? text_to_stored(e.data) : Bytes(e.data.begin(), e.data.end());
        r = write_entry(w, s, data.data(), data.size());
    }
    if (r == 0) r = close_archive(w, a.with_end_marker, a.cut_bytes);
    if (r != 0) {
        ADD_FAILURE() << "fixture: " << w.error;
        abandon_archive(w);
    }
    return w.files;
}

// Needs dir constructed before volumes, since its path is read here.
Fixture::Fixture(const FixtureArchive& archive) : volumes(write_fixture(archive, dir.path)) {
    if (!volumes.empty()) program = volumes[0];
}

std::string archive_bytes(const FixtureArchive& archive) {
    FixtureArchive a = archive;
    // Any before_main bytes stay, so the main header need not be at offset 0.
    a.with_stub = false;
    a.volume_size = 0;
    TempDir dir;
    std::vector<std::string> files = write_fixture(a, dir.path);
    return files.empty() ? std::string() : read_file(files[0]);
}
