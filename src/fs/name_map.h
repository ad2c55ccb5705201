#pragma once
// Hash tables for the case-insensitive lookup's cache of directories, open
// addressing with linear probing: NameMap from names to values, with
// deletion by shifting the rest of a run back, so no tombstones pile up;
// NameTable from names to names, packed, for the thousands of names one
// directory may hold. The stub links no C++ runtime library, whose hash
// tables need one.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline std::size_t hash_name(std::string_view key) {
    uint64_t h = 0xCBF29CE484222325u;  // FNV-1a
    for (char c : key) h = (h ^ uint8_t(c)) * 0x100000001B3u;
    return std::size_t(h ^ h >> 32);
}

template <class V>
class NameMap {
public:
    V* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            if (!slots_[i].used) return nullptr;
            if (slots_[i].key == key) return &slots_[i].value;
        }
    }
    // The value under `key`, added as `value` if there was none; true when added.
    std::pair<V*, bool> try_emplace(std::string_view key, V value) {
        if (V* found = find(key)) return {found, false};
        // At most half full, so that runs stay short.
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = home(key);
        while (slots_[i].used) i = next(i);
        slots_[i] = Slot{std::string(key), std::move(value), true};
        ++count_;
        return {&slots_[i].value, true};
    }
    void erase(std::string_view key) {
        if (slots_.empty()) return;
        std::size_t hole = home(key);
        for (;; hole = next(hole)) {
            if (!slots_[hole].used) return;
            if (slots_[hole].key == key) break;
        }
        // Each later member of the run moves into the hole unless its home
        // lies cyclically after the hole, where a lookup would not reach it.
        for (std::size_t j = next(hole); slots_[j].used; j = next(j)) {
            std::size_t h = home(slots_[j].key);
            bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (stays) continue;
            slots_[hole] = std::move(slots_[j]);
            hole = j;
        }
        slots_[hole] = Slot{};
        --count_;
    }
    std::size_t size() const { return count_; }
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    template <class F>
    void for_each(F f) {
        for (Slot& s : slots_)
            if (s.used) f(std::string_view(s.key), s.value);
    }

private:
    struct Slot {
        std::string key{};
        V value{};
        bool used = false;
    };
    std::vector<Slot> slots_;  // empty or a power of two long
    std::size_t count_ = 0;

    std::size_t home(std::string_view key) const { return hash_name(key) & (slots_.size() - 1); }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 16 : 2 * old.size());
        for (Slot& s : old) {
            if (!s.used) continue;
            std::size_t i = home(s.key);
            while (slots_[i].used) i = next(i);
            slots_[i] = std::move(s);
        }
    }
};

// Keys and values live one after the other in one string, each ending in a
// zero byte (names hold none), and a slot is a 4-byte reference into it:
// for a directory of 1,859 names 90 KB, where a table of string pairs took
// 300 KB. A table whose keys follow from their values (a directory's names
// by their folded spelling) keeps the values alone and derives each key it
// compares: half the memory, for a conversion per probe.
class NameTable {
public:
    using KeyOf = std::string (*)(std::string_view value);
    NameTable() = default;
    explicit NameTable(KeyOf key_of) : key_of_(key_of) {}

    // The value kept for `key`, or null.
    const char* find(std::string_view key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = hash_name(key) & mask();; i = (i + 1) & mask()) {
            if (slots_[i] == 0) return nullptr;
            if (const char* value = value_for(key, slots_[i])) return value;
        }
    }
    // Adds `key` with `value`; of two values for one key the smaller stays,
    // or, with `replace`, the new one. True when the key is new. With keys
    // derived, `key` is what the table derives from `value`.
    bool add(std::string_view key, std::string_view value, bool replace = false) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = hash_name(key) & mask();
        for (; slots_[i] != 0; i = (i + 1) & mask()) {
            const char* kept = value_for(key, slots_[i]);
            if (!kept) continue;
            if (replace ? value != kept : std::string_view(kept) > value)
                slots_[i] = append(key, value);
            return false;
        }
        slots_[i] = append(key, value);
        ++count_;
        return true;
    }
    void clear() {
        blocks_.clear();
        slots_.clear();
        count_ = 0;
    }
    std::size_t size() const { return count_; }

private:
    // The pool in blocks that never move. With one string that grew by
    // doubling, the old and the new copy were held at once: the heap's peak
    // of an extraction into one directory of 7,184 names was 1.66 MB, 0.75 MB
    // so. Blocks grow from 256 bytes to 64 KiB, so that the many small
    // directories stay small; an entry never spans two.
    static constexpr std::size_t FIRST_BLOCK = 256, LAST_BLOCK = 65536;
    std::vector<std::string> blocks_;
    std::vector<uint32_t> slots_;  // block << 16 | offset, plus 1; 0 when free
    std::size_t count_ = 0;
    KeyOf key_of_ = nullptr;  // null: keys are stored

    std::size_t mask() const { return slots_.size() - 1; }
    const char* entry(uint32_t slot) const {
        return blocks_[(slot - 1) >> 16].data() + ((slot - 1) & 0xFFFF);
    }
    // The value of the entry in `slot` when its key is `key`, else null.
    const char* value_for(std::string_view key, uint32_t slot) const {
        const char* e = entry(slot);
        if (key_of_) return key_of_(e) == key ? e : nullptr;
        return key == e ? e + key.size() + 1 : nullptr;
    }
    uint32_t append(std::string_view key, std::string_view value) {
        std::size_t n = (key_of_ ? 0 : key.size() + 1) + value.size() + 1;
        // Offsets stay below 64 KiB, whatever capacity the string was given.
        if (blocks_.empty() ||
            blocks_.back().size() + n > std::min(blocks_.back().capacity(), LAST_BLOCK)) {
            std::size_t size = blocks_.empty() ? FIRST_BLOCK : 2 * (blocks_.back().capacity() + 1);
            if (size > LAST_BLOCK) size = LAST_BLOCK;
            blocks_.emplace_back();
            // One byte less: the string adds its terminator, and the stub's
            // heap rounds a request up to a power of two.
            blocks_.back().reserve(std::max(size - 1, n));
        }
        std::string& block = blocks_.back();
        auto at = uint32_t((blocks_.size() - 1) << 16 | block.size()) + 1;
        if (!key_of_) block.append(key).push_back('\0');
        block.append(value).push_back('\0');
        return at;
    }
    void grow() {
        std::vector<uint32_t> old = std::move(slots_);
        slots_ = std::vector<uint32_t>(old.empty() ? 16 : 2 * old.size());
        for (uint32_t at : old) {
            if (at == 0) continue;
            const char* e = entry(at);
            std::size_t i = (key_of_ ? hash_name(key_of_(e)) : hash_name(e)) & mask();
            while (slots_[i] != 0) i = (i + 1) & mask();
            slots_[i] = at;
        }
    }
};
