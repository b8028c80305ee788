# Cross build for 64-bit Windows with the MinGW-w64 tools; CTest runs the results under Wine.
# Use with -DTOVA_PLATFORM_ONLY=ON: only the operating-system layer builds without Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime is linked in, so a test program runs under Wine without its DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package puts its loader outside PATH.
find_program(TOVA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CACHE)
if(TOVA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVA_WINE})
endif()
