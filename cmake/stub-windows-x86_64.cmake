# The toolchain of the Windows stub: Debian's mingw-w64 cross compiler for
# x86-64 (the win32 thread model: the stub starts no threads), linked
# statically, so that it needs no DLL beyond the system's (kernel32, the C
# runtime msvcrt, shell32 for the command line's words). The C++ standard
# library's headers only: no exceptions, no RTTI, and the gcc driver links
# no libstdc++ (src/host/cxx_support.cpp supplies what the language
# needs). STUB_COMPILER may be given.
if(NOT STUB_COMPILER)
    set(STUB_COMPILER x86_64-w64-mingw32-g++-win32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER ${STUB_COMPILER})
string(REGEX REPLACE "g\\+\\+(-[a-z0-9]+)?$" "gcc-ar\\1" STUB_AR ${STUB_COMPILER})
string(REGEX REPLACE "g\\+\\+(-[a-z0-9]+)?$" "gcc-ranlib\\1" STUB_RANLIB ${STUB_COMPILER})
string(REGEX REPLACE "g\\+\\+(-[a-z0-9]+)?$" "gcc\\1" STUB_LINKER ${STUB_COMPILER})
set(CMAKE_AR ${STUB_AR})
set(CMAKE_RANLIB ${STUB_RANLIB})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_EXTERN_TEMPLATE=0 -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables")
# The link rule itself is set in src/CMakeLists.txt: the platform's files,
# read after this one, would set it again.
