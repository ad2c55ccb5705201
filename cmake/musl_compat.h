// Included before every source of the static stubs. The C++ standard
// library's headers were configured for the GNU C library; these are the two
// names of it that they use and musl's headers lack. Only the headers are
// used: the stub links no C++ runtime library.
#pragma once
#define __GLIBC_PREREQ(major, minor) 0
#ifdef __cplusplus
#include <locale.h>
typedef locale_t __locale_t;
#endif
