# Writes the service worker (sw.js) with a hash of the site's own files in
# it (not the served copies publish_site.cmake makes of them): a new build is
# then a new worker, which the browser installs.
#     cmake -DSITE=<site dir> -DSOURCE=<web/sw.js> -P stamp_worker.cmake
file(GLOB files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(SORT files)
set(digest "")
foreach(name IN LISTS files)
  if(name MATCHES "^(sw\\.js|files\\.json)$" OR name MATCHES "\\.(gz|br|part)$"
     OR name MATCHES "\\.[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]\\.")
    continue()
  endif()
  file(SHA256 ${SITE}/${name} one)
  string(APPEND digest "${name} ${one}\n")
endforeach()
string(SHA256 build "${digest}")
string(SUBSTRING ${build} 0 16 MOWRA_BUILD)
configure_file(${SOURCE} ${SITE}/sw.js @ONLY)
