# The static stubs that kobpack puts in front of an archive, one per target,
# each a build of its own of src/ with the toolchain cmake/stub-TARGET.cmake,
# into ${VIZIRAZ_STUB_DIR}/viziraz-TARGET. A target whose compiler (or, for
# Linux, musl C library) is missing here is left out with a note; kobpack
# says so when it is asked for that target.
include(ExternalProject)

set(VIZIRAZ_STUBS "")
set(VIZIRAZ_STUB_FILES "")
add_custom_target(stubs)
if(NOT VIZIRAZ_STATIC_STUBS)
    return()
endif()
foreach(target linux-x86_64 linux-aarch64 windows-x86_64)
    if(target STREQUAL windows-x86_64)
        set(compiler x86_64-w64-mingw32-g++-win32)
        find_program(stub_compiler_${target} ${compiler})
        if(NOT stub_compiler_${target})
            message(STATUS "No stub for ${target}: needs ${compiler}")
            continue()
        endif()
    else()
        string(REGEX REPLACE "^linux-" "" arch ${target})
        if(arch STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
            set(compiler g++)
        else()
            set(compiler ${arch}-linux-gnu-g++)
        endif()
        find_program(stub_compiler_${target} ${compiler})
        if(NOT stub_compiler_${target} OR NOT EXISTS /usr/lib/${arch}-linux-musl/libc.a)
            message(STATUS "No stub for ${target}: needs ${compiler} and /usr/lib/${arch}-linux-musl/libc.a")
            continue()
        endif()
    endif()
    set(stub_file viziraz-${target})
    if(target MATCHES "^windows-")
        set(stub_file viziraz-${target}.exe)
    endif()
    ExternalProject_Add(stub-${target}
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/stub-${target}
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
    list(APPEND VIZIRAZ_STUBS ${target})
    list(APPEND VIZIRAZ_STUB_FILES ${stub_file})
endforeach()
