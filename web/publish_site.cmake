# The site as a web server should deliver it. After the build has put the
# game, the page and the packs into the site folder:
#
#  - the big files (the game's script and module, its pthread worker if any,
#    the packs) are copied to names that carry the start of their content's
#    SHA-256 (mowra.<10 hex>.wasm), which browsers may keep for a year without
#    asking again; copies of earlier builds of the same files are removed;
#  - files.json maps each logical name to its served name and size:
#    { "mowra.wasm": { "name": "mowra.3f9a01bc2d.wasm", "bytes": 462826 }, ... }
#    The page, the service worker and files.json keep their names and are
#    revalidated on every use;
#  - every compressible file gets name.gz (gzip -9) and name.br (brotli, when
#    Debian's brotli is installed) beside it, kept only when clearly smaller;
#    mowra-server and nginx's gzip_static send them by Accept-Encoding.
#
# Included from web/CMakeLists.txt, it adds the step to the build (after the
# files listed in `site_files` and the `mowra` target). Run as a script,
#   cmake -DSITE=folder [-DGZIP=gzip] [-DBROTLI=brotli] -P publish_site.cmake
# it publishes that folder.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_program(MOWRA_GZIP gzip REQUIRED)
  find_program(MOWRA_BROTLI brotli)
  if(NOT MOWRA_BROTLI)
    message(WARNING "brotli not found (Debian package brotli): the site gets gzip copies only")
    set(MOWRA_BROTLI "")
  endif()
  add_custom_command(OUTPUT ${MOWRA_SITE_DIR}/files.json
    COMMAND ${CMAKE_COMMAND} -DSITE=${MOWRA_SITE_DIR} -DGZIP=${MOWRA_GZIP} -DBROTLI=${MOWRA_BROTLI}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${site_files} mowra ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Publishing the site: hashed names, files.json, gzip and brotli copies" VERBATIM)
  add_custom_target(mowra_site_published ALL DEPENDS ${MOWRA_SITE_DIR}/files.json)
  add_dependencies(mowra_site_published mowra_site)
  return()
endif()

cmake_minimum_required(VERSION 3.21)
if(NOT IS_DIRECTORY "${SITE}")
  message(FATAL_ERROR "publish_site: SITE must name the site folder (got '${SITE}')")
endif()
if(NOT GZIP)
  set(GZIP gzip)
endif()

set(hash_pattern "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")

# --- Hashed names and files.json. ------------------------------------------------
file(GLOB packs RELATIVE "${SITE}" "${SITE}/*.pak")
list(FILTER packs EXCLUDE REGEX "\\.${hash_pattern}\\.pak$")
list(SORT packs)
set(logical_names mowra.js mowra.wasm mowra.worker.js ${packs})

set(entries "")
set(served_names "")
foreach(name IN LISTS logical_names)
  if(NOT EXISTS "${SITE}/${name}")
    continue()
  endif()
  string(REGEX MATCH "^(.+)(\\.[^.]+)$" matched "${name}")
  set(stem "${CMAKE_MATCH_1}")
  set(extension "${CMAKE_MATCH_2}")
  file(SHA256 "${SITE}/${name}" sum)
  string(SUBSTRING "${sum}" 0 10 short)
  set(served "${stem}.${short}${extension}")

  # The name says what it holds: a copy already there is this one.
  if(NOT EXISTS "${SITE}/${served}")
    file(COPY_FILE "${SITE}/${name}" "${SITE}/${served}.part")
    file(RENAME "${SITE}/${served}.part" "${SITE}/${served}")
  endif()
  list(APPEND served_names "${served}")
  file(SIZE "${SITE}/${name}" bytes)
  string(APPEND entries "  \"${name}\": { \"name\": \"${served}\", \"bytes\": ${bytes} },\n")
endforeach()
string(REGEX REPLACE ",\n$" "\n" entries "${entries}")

# Copies from earlier builds (and of files no longer built) go, with their
# compressed copies.
file(GLOB all_files RELATIVE "${SITE}" "${SITE}/*")
foreach(name IN LISTS all_files)
  string(REGEX REPLACE "\\.(gz|br)$" "" base "${name}")
  if(base MATCHES "\\.${hash_pattern}\\.[^.]+$" AND NOT base IN_LIST served_names)
    file(REMOVE "${SITE}/${name}")
  endif()
endforeach()

# --- Precompressed copies. -------------------------------------------------------
# A copy at most this share of the file's size (in percent) is kept; files
# smaller than the minimum are not worth a second request header.
set(keep_percent 90)
set(smallest 256)
file(GLOB candidates RELATIVE "${SITE}" "${SITE}/*")
foreach(name IN LISTS candidates)
  # files.json is tiny, and written after this.
  if(IS_DIRECTORY "${SITE}/${name}" OR name MATCHES "\\.(gz|br|part)$" OR name STREQUAL "files.json")
    continue()
  endif()
  if(NOT name MATCHES "\\.(html|js|mjs|css|json|webmanifest|wasm|pak|svg|txt|ico)$")
    continue()
  endif()
  file(SIZE "${SITE}/${name}" size)
  foreach(tool gzip brotli)
    if(tool STREQUAL "gzip")
      set(suffix .gz)
      set(command "${GZIP}" -9 -n -c "${SITE}/${name}")
    else()
      if(NOT BROTLI)
        continue()
      endif()
      set(suffix .br)
      set(command "${BROTLI}" -q 11 -c "${SITE}/${name}")
    endif()
    set(copy "${SITE}/${name}${suffix}")
    if(size LESS smallest)
      file(REMOVE "${copy}")
      continue()
    endif()
    if(EXISTS "${copy}" AND "${copy}" IS_NEWER_THAN "${SITE}/${name}")
      continue()
    endif()
    execute_process(COMMAND ${command} OUTPUT_FILE "${copy}.part" RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE "${copy}.part")
      message(FATAL_ERROR "publish_site: ${tool} failed on ${name}")
    endif()
    file(SIZE "${copy}.part" packed)
    math(EXPR limit "${size} * ${keep_percent} / 100")
    if(packed LESS_EQUAL limit)
      file(RENAME "${copy}.part" "${copy}")
    else()
      file(REMOVE "${copy}.part" "${copy}")
    endif()
  endforeach()
endforeach()

# Last, so that a page that reads it finds every file it names.
file(WRITE "${SITE}/files.json.part" "{\n${entries}}\n")
file(RENAME "${SITE}/files.json.part" "${SITE}/files.json")
