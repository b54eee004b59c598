# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix), run under Wine where it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUBEWRAP_MINGW_TARGET x86_64-w64-mingw32)
# The posix threads variant: the one whose libstdc++ has std::thread and
# std::mutex for GoogleTest.
set(CMAKE_C_COMPILER ${TUBEWRAP_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUBEWRAP_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUBEWRAP_MINGW_TARGET}-windres)

# Libraries, headers and packages from the target's tree and from the
# folders of Windows builds in CMAKE_PREFIX_PATH (GoogleTest, CLI11), never
# the build machine's; programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TUBEWRAP_MINGW_TARGET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime linked in: without it the programs need DLLs that a
# Windows machine does not have, and Wine ends them at once (status 53).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The tests run under Wine, which needs a prefix made beforehand (see
# tools/check_windows).
find_program(TUBEWRAP_WINE NAMES wine wine64)
if(TUBEWRAP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TUBEWRAP_WINE})
endif()
