# cmake -DRSVG_CONVERT=... -DSVG=in.svg -DPNG=out.png -DWIDTH=w -DHEIGHT=h -P rasterise.cmake
# Rasterises one picture at exactly its listed size. The drawing must declare
# that size itself: rsvg-convert would otherwise stretch it out of shape.
file(READ ${SVG} head LIMIT 600)
string(REGEX MATCH "<svg[^>]*>" tag "${head}")
if(NOT tag MATCHES "width=\"${WIDTH}\"" OR NOT tag MATCHES "height=\"${HEIGHT}\"")
  message(FATAL_ERROR "${SVG}: the <svg> element does not declare width=\"${WIDTH}\" height=\"${HEIGHT}\" "
                      "as assets/pictures.txt lists it")
endif()
execute_process(
  COMMAND ${RSVG_CONVERT} --format=png --width=${WIDTH} --height=${HEIGHT} --output=${PNG} ${SVG}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${PNG})
  message(FATAL_ERROR "rsvg-convert failed on ${SVG}")
endif()
