set(STUB_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/static-stub.cmake)
# The atomic operations inline: the library's calls for them ask the GNU C
# library at start-up what the processor has.
string(APPEND CMAKE_CXX_FLAGS_INIT " -mno-outline-atomics")
