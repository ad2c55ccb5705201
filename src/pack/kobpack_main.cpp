// kobpack: makes KOB archives and self-extractors from files and
// directories, or a self-extractor from an existing archive.
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/posix_record.h"
#include "host/local_time.h"
#include "pack/archive_writer.h"
#include "pack/attach.h"
#include "pack/input_files.h"
#include "pack/kobpack_cli.h"
#include "pack/pack_pipeline.h"
#include "pack/progress_line.h"
#include "runtime/cp437.h"

static std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool is_text(const InputFile& f) {
    for (const std::string& p : options.text_patterns)
        if (matches_pattern(p, f.host_path)) return true;
    return false;
}

// The record's time: readers that know it need neither the local zone nor
// the DOS time's two-second step.
static PosixExtras exact_time(const InputFile& f) {
    return {.has_time = true, .seconds = f.seconds, .nanoseconds = f.nanoseconds};
}

static EntrySource file_source(const InputFile& f, const std::string& password) {
    EntrySource s;
    s.name = f.name;
    s.file_type = is_text(f) ? TYPE_TEXT : TYPE_BINARY;
    s.method = options.method;
    s.timestamp = f.timestamp;
    s.file_mode = f.file_mode;
    s.password = password;
    s.garble_modifier = uint8_t(crc32_of(f.name.data(), f.name.size()) ^ f.timestamp);
    s.permissions = int(f.permissions);
    s.host_name = f.host_name;
    s.extras = exact_time(f);
    // Room for the high size words in every part's record from the start:
    // the headers are written before the sizes are known and patched in place.
    s.extras.has_high = f.size > UINT32_MAX;
    return s;
}

// SOURCE_DATE_EPOCH, the convention of reproducible builds: the moment the
// archive says it was made, and the latest time an entry may carry. 0 when
// unset; a value that is no number of seconds is refused.
static std::time_t source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != 0 || v <= 0) die(std::string("bad SOURCE_DATE_EPOCH: ") + text);
    return std::time_t(v);
}

static uint32_t now_timestamp() {
    std::time_t epoch = source_date_epoch();
    return local_dos_time(epoch != 0 ? epoch : std::time(nullptr));
}

// No output file may be one of the inputs: written, it would destroy the
// data it is made of. Compared by device and inode, so that no other
// spelling of a name slips through; every volume name counts.
static void refuse_inputs_as_output(const std::vector<InputFile>& inputs) {
    for (int index = 0; index <= (options.volume_size ? 99 : 0); ++index) {
        std::string name = index == 0 ? options.output : volume_name(options.output, index);
        struct stat st;
        if (stat(name.c_str(), &st) != 0) continue;
        for (const InputFile& f : inputs)
            if (f.device == uint64_t(st.st_dev) && f.inode == uint64_t(st.st_ino))
                die(name + " is one of the inputs (" + f.host_path + "); not overwritten");
    }
}

// Memory is what bounds the workers: about 12 MiB whatever their number (the
// program, the files read ahead, the writer's buffer), up to 512 bytes for
// each input (its names and entry, all known before the first is packed:
// they are sorted), and at most 3.25 MiB a worker (a segment, its packed
// bits, the match finder and the parser's arrays; reckoned for segments of
// 1 MiB, four times today's). Measured peaks on 200 MB of random bytes, the
// worst case (packed bits as large as the data), into volumes of 50 MB,
// with segments of 1 MiB: 15.6 MiB on one worker, 53.6 MiB on 15, 55.8 MiB
// on 16; with 20,000 small files beside it 67.9 MiB on 16, 56.0 MiB on the
// 12 that the budget gives; on the benchmark corpus (2,778 files) 16.4 /
// 30.3 / 39.9 MiB on 1 / 8 / 15. With segments of 256 KiB, the random
// bytes: 14.8 MiB on one worker, 33.0 MiB on 15.
constexpr std::size_t MEMORY_BUDGET_KIB = 64 * 1024;
constexpr std::size_t MEMORY_BASE_KIB = 12 * 1024;
constexpr std::size_t MEMORY_PER_WORKER_KIB = 3328;
constexpr std::size_t MEMORY_PER_FILE_BYTES = 512;

// The processors this process may run on (its affinity, as taskset or a
// container sets it), as many as the memory budget allows with `files`
// inputs; at least one.
static unsigned default_threads(std::size_t files) {
    cpu_set_t set;
    unsigned n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    std::size_t taken = MEMORY_BASE_KIB + files * MEMORY_PER_FILE_BYTES / 1024;
    std::size_t room = taken < MEMORY_BUDGET_KIB ? MEMORY_BUDGET_KIB - taken : 0;
    std::size_t most = room / MEMORY_PER_WORKER_KIB;
    if (n > most) n = unsigned(most);
    return n == 0 ? 1 : n;
}

// Whether the self-extractor runs where names equal but for case are one
// file: a Windows target, or a stub that is an MZ image (Windows or DOS).
static bool target_folds_case() {
    if (options.target.rfind("windows", 0) == 0) return true;
    if (options.stub.empty()) return false;
    FILE* f = std::fopen(options.stub.c_str(), "rb");
    if (!f) return false;  // get_stub names the failure
    char mz[2] = {};
    bool folds = std::fread(mz, 1, 2, f) == 2 && mz[0] == 'M' && mz[1] == 'Z';
    std::fclose(f);
    return folds;
}

static void pack() {
    std::vector<InputFile> inputs;
    std::vector<std::string> warnings;
    std::string error;
    if (!collect_inputs(options.paths, &inputs, &warnings, &error, options.excludes,
                        source_date_epoch(), options.dereference, target_folds_case()))
        die(error);
    refuse_inputs_as_output(inputs);
    for (const std::string& w : warnings) warn(w);
    if (inputs.empty() && !options.has_label) {
        std::fprintf(stderr, "kobpack: nothing to pack; no archive written\n");
        std::exit(2);
    }
    // Once a run, for the first such file: the archive still holds it.
    for (const InputFile& f : inputs)
        if (f.size > UINT32_MAX) {
            warn(f.host_path +
                 " is 4 GiB or larger: a reader without the POSIX extension "
                 "record stops at its entry");
            break;
        }
    std::string password =
        options.ask_password || !options.password_file.empty() ? get_password() : "";

    ArchiveWriter writer;
    writer.path = options.output;
    writer.volume_size = options.volume_size;
    writer.executable = options.sfx;
    if (options.sfx) writer.prefix = get_stub();
    writer.main.file_type = TYPE_MAIN;
    writer.main.timestamp = now_timestamp();          // created
    writer.main.packed_size = writer.main.timestamp;  // modified
    writer.main.file_mode = 0;
    bool unmapped = false;
    writer.main.name = stored_name(base_name(options.output), &unmapped);
    if (!options.comment_file.empty()) writer.main.comment = get_comment();
    if (open_archive(writer) != 0) die(writer.error);

    if (options.has_label) {
        std::string text = utf8_to_cp437(options.label);
        if (text.empty() || text.size() > 511) die("the label must have 1 to 511 characters");
        if (write_packed(writer, label_entry(text, now_timestamp())) != 0) die(writer.error);
    }
    // The archive being written is no input: it goes to a temporary file,
    // and an old one among the inputs was refused above.
    for (const InputFile& f : inputs) {
        if (f.name.size() > 511)
            die(f.host_path + ": the stored name is longer than 511 characters");
        if (f.host_name.size() > POSIX_NAME_MAX)
            die(f.host_path + ": the name is longer than 1023 bytes in UTF-8");
    }
    // On every core, file by file and segment by segment as they are read.
    // The inputs' list goes once the items are made: with many files, it
    // is a good part of the memory.
    std::vector<PipelineItem> items(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InputFile& f = inputs[i];
        if (f.is_directory) {
            items[i].source.name = f.name;
            items[i].ready = std::make_shared<PackedEntry>(directory_entry(
                f.name, f.timestamp, f.file_mode, int(f.permissions), f.host_name, exact_time(f)));
        } else if (f.is_link) {
            // The text is the data: a reader without the record makes a
            // small file of it. Never split, so that it comes back whole.
            items[i].source = file_source(f, password);
            items[i].source.extras.is_link = true;
            items[i].source.file_type = TYPE_BINARY;
            items[i].ready = std::make_shared<PackedEntry>(
                pack_part(items[i].source, reinterpret_cast<const uint8_t*>(f.link_text.data()),
                          f.link_text.size(), 0, false));
        } else {
            items[i].source = file_source(f, password);
            items[i].host_path = std::move(f.host_path);
        }
    }
    std::vector<InputFile>().swap(inputs);
    if (options.threads == 0) options.threads = default_threads(items.size());
    if (pack_items(writer, items, options.threads, [&](std::size_t k) {
            show_progress(k, items.size(), items[k].source.name);
        }) != 0)
        die(writer.error);
    end_progress();
    if (close_archive(writer) != 0) die(writer.error);
    // The archive holds the rest, but not everything asked for.
    if (!warnings.empty()) std::exit(1);
}

// SIGINT, SIGTERM, SIGHUP: the temporaries go, the files under the final
// names stay as they were, and the signal ends the process as it would have.
static void on_signal(int sig) {
    remove_temporaries_at_once();
    signal(sig, SIG_DFL);
    raise(sig);
}

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Segments and their packed bits (about 256 KiB each) come from the system and
    // go back to it when written: the C library's own choice would keep
    // them in every worker's arena, each holding its highest mark.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
    parse_options(argc, argv);
    build_crc_table();
    if (!options.attach.empty())
        attach();
    else
        pack();
    return 0;
}
