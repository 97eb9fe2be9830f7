# Cross build for 64-bit Windows with Debian's mingw-w64, in its POSIX
# thread model: GoogleTest needs std::mutex, which the win32 model lacks.
# SLABWRIGHT_WINDOWS_PREFIX names the libraries windows/deps.sh built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix travels to try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SLABWRIGHT_WINDOWS_PREFIX)
if(NOT SLABWRIGHT_WINDOWS_PREFIX AND DEFINED ENV{SLABWRIGHT_WINDOWS_PREFIX})
  set(SLABWRIGHT_WINDOWS_PREFIX $ENV{SLABWRIGHT_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${SLABWRIGHT_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows libraries, and gives what a static
# link needs.
if(SLABWRIGHT_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${SLABWRIGHT_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(PKG_CONFIG_ARGN --static)

# Unit test programs run under Wine.
find_program(SLABWRIGHT_WINE wine)
if(SLABWRIGHT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SLABWRIGHT_WINE})
endif()

# No runtime DLLs of the compiler to ship: its C and C++ runtime and the
# thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
