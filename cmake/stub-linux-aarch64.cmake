set(STUB_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/static-stub.cmake)
