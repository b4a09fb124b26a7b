# The browser build (emscripten): the client alone, its page and its art.
# Configured by scripts/web, which builds SDL2, FreeType and SDL2_ttf from
# Debian's sources into BALLFALL_WEB_DEPS. fmt, spdlog and utf8cpp come as
# headers from Debian's -dev packages (fmt and spdlog used header-only).

set(BALLFALL_WEB_DEPS "" CACHE PATH "Prefix of the emscripten builds of SDL2, FreeType, SDL2_ttf")
if(NOT BALLFALL_WEB_DEPS)
  message(FATAL_ERROR "The browser build needs -DBALLFALL_WEB_DEPS (run scripts/web)")
endif()

# Emscripten's sysroot has an sdl2-config.cmake of its own that switches to
# the downloading SDL2 port: our builds are named explicitly instead.
set(WEB_SDL_INCLUDE ${BALLFALL_WEB_DEPS}/include/SDL2)
set(WEB_LIBS ${BALLFALL_WEB_DEPS}/lib/libSDL2_ttf.a ${BALLFALL_WEB_DEPS}/lib/libfreetype.a
             ${BALLFALL_WEB_DEPS}/lib/libSDL2.a)
foreach(lib IN LISTS WEB_LIBS)
  if(NOT EXISTS ${lib})
    message(FATAL_ERROR "Missing ${lib}: rebuild the web dependencies (scripts/web)")
  endif()
endforeach()

# Only these Debian header folders, not /usr/include as a whole (its C
# library headers are the host's, not emscripten's).
set(WEB_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${WEB_HOST_HEADERS})
foreach(dir fmt spdlog)
  file(CREATE_LINK /usr/include/${dir} ${WEB_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()
file(CREATE_LINK /usr/include/utf8cpp ${WEB_HOST_HEADERS}/utf8cpp SYMBOLIC)

# clang (emscripten's compiler) flags a constructor parameter that shadows a
# member, which g++ accepts; the desktop build keeps -Wshadow. The browser's
# libc++ only has the Coroutines TS, whose use clang reports as deprecated.
set(WEB_WARNINGS ${BALLFALL_WARNINGS} -Wno-shadow-field-in-constructor
                 -Wno-deprecated-experimental-coroutine)

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
# Desktop-only pieces: the desktop main, ENet, the server's WebSocket listener
# and the server's operator side (HTTP endpoints, Redis directory).
list(FILTER WEB_SOURCES EXCLUDE REGEX "/src/app/main\\.cpp$")
list(FILTER WEB_SOURCES EXCLUDE REGEX "/src/server/")
list(FILTER WEB_SOURCES EXCLUDE REGEX "/src/engine/net/(enet_transport|ws_server_transport|server_transports)\\.cpp$")
# Sound goes through SDL_mixer, which the browser's dependencies lack: the page runs silent.
list(FILTER WEB_SOURCES EXCLUDE REGEX "/src/(engine/ui/sdl/audio_output|app/audio_connection)\\.cpp$")

add_executable(ballfall_web ${WEB_SOURCES})
set_target_properties(ballfall_web PROPERTIES OUTPUT_NAME ballfall SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web)
target_include_directories(ballfall_web PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_include_directories(ballfall_web SYSTEM PRIVATE ${WEB_SDL_INCLUDE}
                           ${BALLFALL_WEB_DEPS}/include ${WEB_HOST_HEADERS}
                           ${WEB_HOST_HEADERS}/utf8cpp)
target_compile_definitions(ballfall_web PRIVATE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL
                           BALLFALL_HAS_SDL=1)
target_compile_options(ballfall_web PRIVATE ${WEB_WARNINGS})

# The font lives in the page's virtual file system at the path the desktop
# looks first, so the same lookup finds it.
set(WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
target_link_libraries(ballfall_web PRIVATE ${WEB_LIBS})
target_link_options(ballfall_web PRIVATE
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sUSE_SDL=0 -sUSE_SDL_TTF=0 -sUSE_FREETYPE=0
  -sMAX_WEBGL_VERSION=2 -sEXIT_RUNTIME=0 -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 -sEXPORTED_FUNCTIONS=_main,_malloc,_free -lwebsocket.js
  "--preload-file=${WEB_FONT}@${WEB_FONT}")

# The page around the canvas, its web app manifest and icon, copied beside
# the program whenever they change.
set(WEB_PAGE_OUTPUTS "")
foreach(file index.html manifest.webmanifest icon.svg)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${CMAKE_BINARY_DIR}/web/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
  list(APPEND WEB_PAGE_OUTPUTS ${CMAKE_BINARY_DIR}/web/${file})
endforeach()
add_custom_target(ballfall_web_page ALL DEPENDS ${WEB_PAGE_OUTPUTS})
add_dependencies(ballfall_web ballfall_web_page)
