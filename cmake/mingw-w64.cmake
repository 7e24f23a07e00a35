# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread and std::mutex).
# Executables are linked -static so that Wine, or a bare Windows machine, needs none of the toolchain's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QN_MINGW_PREFIX}-windres)
# With the static Qt and ICU of scripts/build-mingw-deps.sh when their prefixes are given.
set(CMAKE_FIND_ROOT_PATH /usr/${QN_MINGW_PREFIX} ${QN_QT_PREFIX} ${QN_ICU_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the test executables, and test discovery, through Wine (by a script that tells a start that Wine
# failed from a test that failed).
find_program(QN_WINE NAMES wine wine64)
if(QN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()
