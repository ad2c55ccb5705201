#pragma once
// The entries of an archive packed on several cores and written in their
// order. Each file is read and compressed in segments (pack/compress.h), so
// that memory stays bounded whatever its size, and the archive holds the
// same bytes for any number of threads. With a volume size, an entry that
// does not fit is split into parts, each packed on its own, cut where data
// held in memory would be cut (write_entry).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct PipelineItem {
    EntrySource source;     // name, type, method, times, modes, password
    std::string host_path;  // the file to pack; empty: `ready` is written as it is
    std::shared_ptr<const PackedEntry> ready;  // a directory or label entry
};

// 0, or -1 with w.error. `before_item` is told each item's index as its
// writing begins (the progress line).
int pack_items(ArchiveWriter& w, const std::vector<PipelineItem>& items, unsigned threads,
               const std::function<void(std::size_t)>& before_item);
