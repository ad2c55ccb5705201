# The static stubs that kobpack puts in front of an archive, one per target,
# each a build of its own of src/ with the toolchain cmake/stub-TARGET.cmake,
# into ${VIZIRAZ_STUB_DIR}/viziraz-TARGET. A target whose compiler (or, for
# Linux, musl C library) is missing here is left out; kobpack names the
# package that brings it when it is asked for that target. This machine's
# own target always has a stub: without musl, the program itself, linked
# statically with the host's C library where that links, else dynamically,
# with a note beside it (viziraz-TARGET.needs) that kobpack shows.
include(ExternalProject)
include(CheckCXXSourceCompiles)

set(VIZIRAZ_STUBS "")
set(VIZIRAZ_STUB_FILES "")
set(VIZIRAZ_STUB_NOTES "")
set(VIZIRAZ_HOST_STUB_KIND "")
add_custom_target(stubs)
if(NOT VIZIRAZ_STATIC_STUBS)
    return()
endif()

if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(host_arch aarch64)
else()
    set(host_arch ${CMAKE_HOST_SYSTEM_PROCESSOR})
endif()
set(stubs_built "")
set(stubs_left_out "")

# The host's own program as the stub of its target, when musl is missing.
function(add_host_program_stub target)
    set(stub_file viziraz-${target})
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("int main() { return 0; }" VIZIRAZ_STATIC_LINK_WORKS)
    if(VIZIRAZ_STATIC_LINK_WORKS)
        set(kind static)
        set(needs "is linked statically with the GNU C library: it runs on any Linux ${host_arch} \
machine, but is about 1 MB, where the stub built with musl is below 96 KiB; install the package \
musl-tools and build kobpack again for that one")
    else()
        set(kind dynamic)
        set(needs "is linked dynamically: it runs only where the GNU C and C++ libraries of this \
build's versions or later are installed; install the package musl-tools and build kobpack again \
for the static stub, which needs nothing")
    endif()
    add_executable(viziraz_host_stub ${CMAKE_SOURCE_DIR}/src/frame/main.cpp)
    target_link_libraries(viziraz_host_stub PRIVATE viziraz_core)
    target_compile_options(viziraz_host_stub PRIVATE -Os)
    target_link_options(viziraz_host_stub PRIVATE -Wl,--gc-sections -Wl,-O1 -s)
    if(kind STREQUAL static)
        target_link_options(viziraz_host_stub PRIVATE -static)
    endif()
    set_target_properties(viziraz_host_stub PROPERTIES OUTPUT_NAME ${stub_file}
        RUNTIME_OUTPUT_DIRECTORY ${VIZIRAZ_STUB_DIR})
    file(WRITE ${VIZIRAZ_STUB_DIR}/${stub_file}.needs "${needs}\n")
    add_dependencies(stubs viziraz_host_stub)
    set(VIZIRAZ_HOST_STUB_KIND ${kind} PARENT_SCOPE)
    set(host_stub_file ${stub_file} PARENT_SCOPE)
endfunction()

foreach(target linux-x86_64 linux-aarch64 windows-x86_64)
    if(target STREQUAL windows-x86_64)
        set(compiler x86_64-w64-mingw32-g++-win32)
        set(package g++-mingw-w64-x86-64-win32)
        find_program(stub_compiler_${target} ${compiler})
    else()
        string(REGEX REPLACE "^linux-" "" arch ${target})
        if(arch STREQUAL host_arch)
            set(compiler g++)
            set(package musl-tools)
        else()
            set(compiler ${arch}-linux-gnu-g++)
            string(REPLACE "_" "-" debian_arch ${arch})
            set(musl_arch ${arch})
            if(arch STREQUAL x86_64)
                set(musl_arch amd64)
            elseif(arch STREQUAL aarch64)
                set(musl_arch arm64)
            endif()
            set(package "g++-${debian_arch}-linux-gnu and musl-dev:${musl_arch}")
        endif()
        find_program(stub_compiler_${target} ${compiler})
        if(NOT EXISTS /usr/lib/${arch}-linux-musl/libc.a)
            set(stub_compiler_${target} "")
        endif()
    endif()
    if(NOT stub_compiler_${target})
        if(target STREQUAL "linux-${host_arch}" AND NOT VIZIRAZ_SANITIZE)
            add_host_program_stub(${target})
            list(APPEND VIZIRAZ_STUBS ${target})
            list(APPEND VIZIRAZ_STUB_FILES ${host_stub_file})
            list(APPEND VIZIRAZ_STUB_NOTES ${host_stub_file}.needs)
            list(APPEND stubs_built "${target} (this program, linked ${VIZIRAZ_HOST_STUB_KIND}: \
the small static stub needs ${package})")
        else()
            list(APPEND stubs_left_out "${target} (needs ${package})")
        endif()
        continue()
    endif()
    set(stub_file viziraz-${target})
    if(target MATCHES "^windows-")
        set(stub_file viziraz-${target}.exe)
    endif()
    # Only the stub's own toolchain flags: a package build's CFLAGS,
    # CXXFLAGS and LDFLAGS are the host compiler's (mingw's linker refuses
    # -z relro), and the stub is built for size in its own way.
    ExternalProject_Add(stub-${target}
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/stub-${target}
        CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS
            --unset=LDFLAGS ${CMAKE_COMMAND}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/stub-${target}.cmake
            -DSTUB_COMPILER=${stub_compiler_${target}}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVIZIRAZ_STUB_TARGET=${target}
            -DVIZIRAZ_STUB_DIR=${VIZIRAZ_STUB_DIR}
            -DVIZIRAZ_TESTS=OFF
            -DVIZIRAZ_WERROR=${VIZIRAZ_WERROR}
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${VIZIRAZ_STUB_DIR}/${stub_file}
        USES_TERMINAL_BUILD OFF)
    add_dependencies(stubs stub-${target})
    # A note left by an earlier configure without the toolchain.
    file(REMOVE ${VIZIRAZ_STUB_DIR}/${stub_file}.needs)
    list(APPEND VIZIRAZ_STUBS ${target})
    list(APPEND VIZIRAZ_STUB_FILES ${stub_file})
    if(target STREQUAL "linux-${host_arch}")
        set(VIZIRAZ_HOST_STUB_KIND musl)
    endif()
    list(APPEND stubs_built ${target})
endforeach()

# Shown under make too, which keeps the rest of configure's output quiet.
list(JOIN stubs_built ", " built_text)
list(JOIN stubs_left_out ", " left_out_text)
if(NOT built_text)
    set(built_text "none")
endif()
if(NOT left_out_text)
    set(left_out_text "none")
endif()
message(NOTICE "Self-extractor stubs built: ${built_text}; left out: ${left_out_text}")
