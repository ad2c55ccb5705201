/*
 * Walks a backslash-separated path from its outermost directory inward and creates each level that
 * is missing. Two shortcuts come first: a linked component ends the call with an error, and
 * directories already known to exist end it with success. Otherwise the loop checks one longer
 * prefix each round, parents before children. Levels made before a later failure stay on the disk.
 */
#include "output/directories.h"

#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "fs/file_services.h"
#include "report/shown_name.h"
#include "run/run_state.h"
#include "runtime/format.h"

int make_directories(const char* path, bool no_questions, int file_type) {
    bool permission = no_questions || run_settings.yes_mkdir;
    std::size_t p = std::size_t(strip_path_prefix(path));
    std::string prefix;
    // Below the target directory a linked directory would lead the entry
    // elsewhere: refused as one that cannot be made.
    const char* last = std::strrchr(path, '\\');
    // How much of the path must be directories: for docs\new\a.txt as a file 8 characters,
    // docs\new, but all 14 for a directory entry.
    std::size_t end = file_type == TYPE_DIRECTORY ? std::strlen(path)
                      : last                      ? std::size_t(last - path)
                                                  : 0;
    std::string link;
    bool all_real = false;
    if ((file_type == TYPE_DIRECTORY || last) && linked_component(path, end, &link, &all_real)) {
        stream_printf(run_state.msg_stream, "Kann Verzeichnis %s nicht anlegen\n",
                      visible_name(link.c_str()));
        return 1;
    }
    // Every directory below the target found a real one: all exist.
    if (all_real || deepest_directory_exists(path, p, file_type == TYPE_DIRECTORY)) return 0;
    for (;;) {
        // A trailing separator, as in a\b\, leaves p on the terminator once b is done.
        if (!path[p]) return 0;
        const char* separator = std::strchr(path + p, '\\');
        if (!separator && file_type != TYPE_DIRECTORY) return 0;
        std::size_t end = separator ? std::size_t(separator - path) : std::strlen(path);
        prefix.assign(path, end);
        int attributes = get_attributes(prefix.c_str());
        // A plain file holding the name of a needed directory stops the walk.
        if (attributes >= 0 && !(attributes & ATTR_DIRECTORY)) {
            stream_printf(run_state.msg_stream, "Kann Verzeichnis %s nicht anlegen\n",
                          visible_name(prefix.c_str()));
            return 1;
        }
        if (attributes < 0) {
            if (!permission) {
                // The whole path is asked about, and may be longer than the
                // shared message buffer.
                char question[600];
                format_text(question, sizeof question, "%s, dieses Verzeichnis anlegen? ",
                            visible_name(path));
                if (!ask_yes_no(2, question)) return 1;
                // Holds for the deeper levels too. Nothing is made before this point without
                // permission, so a refusal leaves the disk unchanged.
                permission = true;
            }
            if (make_directory(prefix.c_str()) != 0) {
                stream_printf(run_state.msg_stream, "Kann Verzeichnis %s nicht anlegen\n",
                              visible_name(prefix.c_str()));
                return 1;
            }
        }
        if (!separator) return 0;
        p = end + 1;
    }
}
