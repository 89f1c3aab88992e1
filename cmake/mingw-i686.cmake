# Cross build for 32-bit Windows: the shipped self-extractor. Never executed here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZVX_MINGW_PREFIX i686-w64-mingw32)
# This tree ships only single-threaded programs: the win32 variant keeps the
# threads library out of the module.
set(ZVX_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
