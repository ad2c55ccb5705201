#pragma once
// File systems of the tests' own, for faults of the host made for real: a
// small tmpfs that fills up, one that turns read-only. Mounting needs the
// right to (root, as in CI); `mounted` is false where the host refuses, and
// the tests skip themselves with `why`.
#include <string>

struct TestMount {
    std::string path;
    bool mounted = false;
    std::string why;  // the host's reason when mounting failed

    // A tmpfs of the given size ("64k", "1m") at `where`, made if missing.
    TestMount(const std::string& where, const std::string& size);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool set_read_only(bool read_only);  // remounts; false when refused
    void fill();                         // takes every free block, in a file named FILLER
};
