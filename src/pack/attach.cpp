/*
 * Makes a self-extractor from an existing archive by writing the stub and then copying the first
 * file from its main header on, so that anything in front of that header is left out. Later
 * volumes are copied without a stub, for as long as the main header's flag says that another
 * follows. The ArchiveWriter serves only for its lists of names and its error text: the writing is
 * done here, and commit_files() renames the set once the last volume is closed.
 */
#include "pack/attach.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "archive/header_bytes.h"
#include "pack/archive_writer.h"
#include "pack/kobpack_cli.h"
#include "pack/sfx_image.h"
#include "runtime/cp437.h"

// The first line of the main header's comment, when it is a command line
// for the self-extractor ("))..."); empty otherwise.
static std::string stored_command_line(const BasicHeader& h) {
    // This byte of the header gives the offset of the name, which ends in a zero with the comment
    // behind it. The scans stop at h.size, so a missing zero does not lead them out of the header.
    std::size_t p = h.bytes[header_field::first_header_size];
    while (p < h.size && h.bytes[p] != 0) ++p;  // the archive's name
    std::size_t comment = p + 1;
    if (comment + 2 > h.size || h.bytes[comment] != ')' || h.bytes[comment + 1] != ')') return "";
    std::string line;
    for (std::size_t i = comment; i < h.size && h.bytes[i] != 0 && h.bytes[i] != '\n'; ++i)
        line.push_back(char(h.bytes[i]));
    return cp437_to_utf8(line);
}

// A self-extractor of an existing archive: the stub, then the archive part
// of the first file; the volumes after it are copied under the new names.
void attach() {
    Bytes stub = get_stub();
    ArchiveWriter writer;
    writer.path = options.output;
    for (int index = 0;; ++index) {
        std::string in_name = index == 0 ? options.attach : volume_name(options.attach, index);
        std::string out_name = index == 0 ? options.output : volume_name(options.output, index);
        int fd = open(in_name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            die("cannot open " + in_name + ": " + std::strerror(errno));
        std::size_t size = std::size_t(st.st_size);
        // mmap() refuses a length of 0, so an empty file is sent to the same message as one that
        // is no archive.
        void* map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        // The mapping outlives the descriptor.
        close(fd);
        if (map == MAP_FAILED) die(in_name + " is no KOB archive");
        auto* data = static_cast<const uint8_t*>(map);
        uint64_t from = index == 0 ? image_end(data, size) : 0;
        // The first file may itself begin with a program, whose own bytes could look like a main
        // header, so the search starts at its end. When that finds nothing, the whole file is
        // searched.
        int64_t at = find_main_header(data, size, from < size ? from : 0);
        if (at < 0 && from != 0) at = find_main_header(data, size, 0);
        if (at < 0) die(in_name + " is no KOB archive");
        BasicHeader main = basic_header_at(data, size, uint64_t(at));
        bool continues = main.bytes[header_field::flags] & FLAG_VOLUME;
        // The stub will obey it: whoever attaches a trusted stub to a
        // foreign archive should see what the archive asks for.
        if (index == 0) {
            std::string line = stored_command_line(main);
            if (!line.empty())
                std::fprintf(stderr, "kobpack: the archive's comment sets the command line: %s\n",
                             line.c_str());
        }

        // Compares device and inode and not the names, so a link or another spelling of the path
        // is caught too. A stat() that fails counts as no existing output.
        struct stat out_st;
        if (stat(out_name.c_str(), &out_st) == 0 && out_st.st_dev == st.st_dev &&
            out_st.st_ino == st.st_ino)
            die(out_name + " is the archive it is made from (" + in_name + "); not overwritten");
        int out = open_temporary(writer, out_name);
        if (out < 0) die(writer.error);
        if (index == 0 && fchmod(out, 0755) != 0) die("cannot make " + out_name + " executable");
        auto put = [&](const uint8_t* p, std::size_t n) {
            while (n > 0) {
                ssize_t w = write(out, p, n);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) die("cannot write " + out_name + ": " + std::strerror(errno));
                p += w;
                n -= std::size_t(w);
            }
        };
        if (index == 0) put(stub.data(), stub.size());
        // Copies through to the end of the file, so bytes behind the end marker are kept.
        put(data + at, size - std::size_t(at));
        munmap(map, size);
        if (close(out) != 0) die("cannot write " + out_name + ": " + std::strerror(errno));
        if (!continues) break;
        // volume_name() has two digits, so index 100 would come round to "00".
        if (index == 99) die("more than 100 volumes");
    }
    // Reached only when every volume has been written and closed, so no output appears under its
    // final name before that.
    if (commit_files(writer) != 0) die(writer.error);
}
