# The browser build, configured with emscripten's toolchain (emcmake cmake ...) by
# scripts/build-web. KADRELL_WEB_PREFIX names the folder where that script installed the
# libraries built for the browser; they are found there and nowhere else.
set(KADRELL_WEB_PREFIX "" CACHE PATH "Libraries built for the browser by scripts/build-web")
if(NOT KADRELL_WEB_PREFIX OR NOT EXISTS "${KADRELL_WEB_PREFIX}/lib/pkgconfig")
  message(FATAL_ERROR "KADRELL_WEB_PREFIX must name the libraries scripts/build-web made; "
                      "run scripts/build-web rather than configuring this build by hand")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${KADRELL_WEB_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${KADRELL_WEB_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${KADRELL_WEB_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(Boost_INCLUDE_DIR "${KADRELL_WEB_PREFIX}/include")

# Tests and benchmarks run on the desktop build; the browser build is tested end to end.
set(KADRELL_TESTS OFF CACHE BOOL "" FORCE)
set(KADRELL_BENCH OFF CACHE BOOL "" FORCE)

# The GL renderer's code names its types and entry points from Khronos' glcorearb.h, which
# emscripten's headers lack: src/graphics/gl gets the system's copy (libgl-dev) on its own,
# without the rest of /usr/include.
set(KADRELL_WEB_KHRONOS "${CMAKE_BINARY_DIR}/khronos")
file(COPY /usr/include/GL/glcorearb.h DESTINATION "${KADRELL_WEB_KHRONOS}/GL")

# Lua built as C++ reports errors as exceptions, and the engine relies on catching them.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# SDL's Emscripten backend calls these from its inline JavaScript, where the linker cannot see
# them; emscripten's own SDL port asks for them the same way. In a file: a `$` on the command
# line would need escaping for CMake, ninja and the shell in turn.
set(KADRELL_WEB_SDL_FUNCTIONS "${CMAKE_BINARY_DIR}/sdl-functions.json")
file(WRITE "${KADRELL_WEB_SDL_FUNCTIONS}" "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")

# kadrell_web_executable(TARGET): links TARGET as the page's .js and .wasm. The page writes the
# game's files into the in-memory file system before main runs, and calls main itself.
function(kadrell_web_executable target)
  target_link_options(${target} PRIVATE
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=64MB
    -sFORCE_FILESYSTEM=1
    -sENVIRONMENT=web
    -sEXIT_RUNTIME=0
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${KADRELL_WEB_SDL_FUNCTIONS}"
    "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency']")
endfunction()
