# The browser build (Emscripten): the game alone, its libraries single-threaded
# (its threads are fibers: platform/web/fibers.cpp),
# zlib and libpng from MOWRA_WEB_DEPS (built by scripts/web from Debian's
# sources), Boost's header-only parts from the build machine.
set(MOWRA_WEB_DEPS "" CACHE PATH "Prefix holding zlib and libpng compiled for the browser")
set(MOWRA_WEB_PACKS "" CACHE PATH "Folder holding the four packs of a native build")
if(NOT EXISTS ${MOWRA_WEB_DEPS}/lib/libpng16.a)
  message(FATAL_ERROR "MOWRA_WEB_DEPS must hold libpng and zlib built for the browser (scripts/web builds them)")
endif()

set(MOWRA_TESTS OFF CACHE BOOL "" FORCE)
set(MOWRA_BENCH OFF CACHE BOOL "" FORCE)
set(MOWRA_FUZZ OFF CACHE BOOL "" FORCE)

# No shared memory, so the page needs no cross-origin isolation; exceptions,
# which Emscripten leaves out by default, because a missing pack is reported
# by one.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

set(ZLIB_INCLUDE_DIR ${MOWRA_WEB_DEPS}/include CACHE PATH "" FORCE)
set(ZLIB_LIBRARY ${MOWRA_WEB_DEPS}/lib/libz.a CACHE FILEPATH "" FORCE)
set(PNG_PNG_INCLUDE_DIR ${MOWRA_WEB_DEPS}/include CACHE PATH "" FORCE)
set(PNG_LIBRARY ${MOWRA_WEB_DEPS}/lib/libpng16.a CACHE FILEPATH "" FORCE)

# Only Boost's own headers, not the build machine's C library beside them.
set(web_boost_root ${CMAKE_BINARY_DIR}/web-boost)
file(MAKE_DIRECTORY ${web_boost_root}/include)
file(CREATE_LINK /usr/include/boost ${web_boost_root}/include/boost SYMBOLIC)
set(Boost_INCLUDE_DIR ${web_boost_root}/include CACHE PATH "" FORCE)
list(APPEND CMAKE_FIND_ROOT_PATH ${MOWRA_WEB_DEPS} ${web_boost_root})
