# The toolchain of a static stub: the GNU C++ compiler for STUB_ARCH with
# musl's C library and start files in place of the GNU C library, the C++
# standard library's headers only (no exceptions, no RTTI, no libstdc++),
# linked with -static. The files stub-linux-*.cmake set STUB_ARCH and
# include this one; STUB_COMPILER may be given, else it is g++ on a machine
# of that architecture and ARCH-linux-gnu-g++ on any other.
if(NOT STUB_COMPILER)
    if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL STUB_ARCH)
        set(STUB_COMPILER g++)
    else()
        set(STUB_COMPILER ${STUB_ARCH}-linux-gnu-g++)
    endif()
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${STUB_ARCH})
set(CMAKE_CXX_COMPILER ${STUB_COMPILER})
# The archiver that hands the compiler's link-time code to the linker.
string(REGEX REPLACE "g\\+\\+$" "gcc-ar" STUB_AR ${STUB_COMPILER})
string(REGEX REPLACE "g\\+\\+$" "gcc-ranlib" STUB_RANLIB ${STUB_COMPILER})
set(CMAKE_AR ${STUB_AR})
set(CMAKE_RANLIB ${STUB_RANLIB})
# The compiler checks would link a program before the flags below apply.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(MUSL_INCLUDE /usr/include/${STUB_ARCH}-linux-musl)
set(MUSL_LIB /usr/lib/${STUB_ARCH}-linux-musl)

# The compiler's own C++ header directories, as it lists them.
execute_process(COMMAND ${STUB_COMPILER} -xc++ -E -v -
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE search_list)
string(REGEX MATCH "#include <...> search starts here:\n(.*)End of search list" _ "${search_list}")
string(REPLACE "\n" ";" search_dirs "${CMAKE_MATCH_1}")
set(cxx_includes "")
foreach(dir ${search_dirs})
    string(STRIP "${dir}" dir)
    if(dir MATCHES "/c\\+\\+/")
        string(APPEND cxx_includes " -isystem ${dir}")
    endif()
endforeach()
execute_process(COMMAND ${STUB_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${STUB_COMPILER} -print-file-name=crtbeginT.o
    OUTPUT_VARIABLE crt_begin OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${STUB_COMPILER} -print-file-name=crtend.o
    OUTPUT_VARIABLE crt_end OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${STUB_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

# _GLIBCXX_EXTERN_TEMPLATE=0: the templates that the library would otherwise
# take from libstdc++ (std::string's members) are instantiated here.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc${cxx_includes} -isystem ${MUSL_INCLUDE} -isystem ${gcc_include} \
-include ${CMAKE_CURRENT_LIST_DIR}/musl_compat.h -D_GLIBCXX_EXTERN_TEMPLATE=0 \
-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
-static -nostdlib ${MUSL_LIB}/crt1.o ${MUSL_LIB}/crti.o ${crt_begin} <OBJECTS> -o <TARGET> \
<LINK_LIBRARIES> ${MUSL_LIB}/libc.a ${libgcc} ${crt_end} ${MUSL_LIB}/crtn.o")
