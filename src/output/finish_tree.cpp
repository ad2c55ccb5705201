#include "output/finish_tree.h"

#include <cstring>

#include "fs/stream.h"
#include "host/run_end.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

namespace {

// Each one in a block of its own: a run that makes no directory entry
// costs nothing, and one with 20,000 of them a few hundred KB.
struct PendingDirectory {
    PendingDirectory* next;
    FileTime time;
    int attributes;
    int permissions;
    std::size_t from;
    unsigned depth;  // separators in the path below the target
    char path[1];    // as long as the path is
};

PendingDirectory* pending = nullptr;
unsigned deepest = 0;

struct PendingLink {
    PendingLink* next;
    std::size_t from;
    char* text;    // behind the path
    char path[1];  // as long as the path is, then the text
};

PendingLink* links = nullptr;
PendingLink** links_end = &links;

void make_links() {
    while (PendingLink* l = links) {
        confine_path(l->path, l->from);
        int made = make_link(l->path, l->text);
        if (made == -2) {
            stream_printf(run_state.msg_stream, "Kann Link %s hier nicht anlegen, übergangen\n"_cp,
                          l->path);
        } else if (made != 0) {
            stream_printf(run_state.msg_stream, "Kann Link %s nicht anlegen\n", l->path);
            count_error();
        }
        links = l->next;
        far_free(l);
    }
    links_end = &links;
}

}  // namespace

void defer_directory(const char* path, std::size_t from, const FileTime& time, int attributes,
                     int permissions) {
    std::size_t length = std::strlen(path);
    auto* d = static_cast<PendingDirectory*>(far_alloc(sizeof(PendingDirectory) + length));
    d->next = pending;
    d->time = time;
    d->attributes = attributes;
    d->permissions = permissions;
    d->from = from;
    d->depth = 0;
    for (std::size_t i = from; i < length; ++i) d->depth += path[i] == '\\';
    std::memcpy(d->path, path, length + 1);
    if (d->depth > deepest) deepest = d->depth;
    pending = d;
}

void defer_link(const char* path, std::size_t from, const char* text, std::size_t length) {
    std::size_t path_length = std::strlen(path);
    auto* l = static_cast<PendingLink*>(far_alloc(sizeof(PendingLink) + path_length + length + 1));
    l->next = nullptr;
    l->from = from;
    std::memcpy(l->path, path, path_length + 1);
    l->text = l->path + path_length + 1;
    std::memcpy(l->text, text, length + 1);
    *links_end = l;
    links_end = &l->next;
}

void finish_tree() {
    make_links();
    // A directory is dated after every one below it: dating one below moves
    // nothing above, but a mode without the write bit would stop it.
    // Depth by depth keeps this linear in the directories for any tree.
    for (unsigned depth = deepest + 1; depth-- > 0;) {
        for (PendingDirectory* d = pending; d; d = d->next) {
            if (d->depth != depth) continue;
            confine_path(d->path, d->from);
            set_time_and_attributes(d->path, d->time, d->attributes, d->permissions);
        }
    }
    while (PendingDirectory* d = pending) {
        pending = d->next;
        far_free(d);
    }
    deepest = 0;
    confine_path("", 0);
}
