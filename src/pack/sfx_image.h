#pragma once
// What stands in front of an archive: the self-extractor's stub (and where
// kobpack finds the stub of a target) or a minimal DOS image, and where the
// archive behind another image begins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/header_encoder.h"

// A minimal valid MZ image of `size` bytes (at least 32): its header's page
// counts give exactly that size, the rest is zeros.
Bytes mz_image(std::size_t size);

// Where the image at the start of these bytes ends: by the page counts of
// an MZ header, by the section table of a Windows image behind one, by the
// furthest table or segment of an ELF file, else 0.
uint64_t image_end(const uint8_t* data, std::size_t size);

// The whole file, or false with `error` set.
bool read_whole_file(const std::string& path, Bytes* out, std::string* error);

// The machines a self-extractor can be made for, each with a stub
// viziraz-TARGET in the stub directory (a Windows one with the suffix .exe
// that its linker gives it).
inline constexpr const char* TARGETS[] = {"linux-x86_64", "linux-aarch64", "windows-x86_64"};
extern const char OWN_TARGET[];  // this machine's target, "" when none is
std::string stub_file(const std::string& dir, const std::string& target);
// The stubs lie in lib/viziraz beside the folder of kobpack: in the build
// tree (build/src/kobpack, build/lib/viziraz) as in an installed one
// (PREFIX/bin/kobpack, PREFIX/lib/viziraz). "" when kobpack cannot tell
// where it is.
std::string stub_directory();
// The Debian packages that bring a target's toolchain, which the build of
// kobpack needs to make that target's stub.
std::string toolchain_packages(const std::string& target);
// The path of the target's stub, or "" with `error`; `note`: what the stub
// needs on the machine that runs it, when it is not the static one.
std::string find_stub(const std::string& target, std::string* note, std::string* error);
