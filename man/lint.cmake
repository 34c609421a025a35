# Runs each manual page through mandoc's checker and through man(1) with
# groff's warnings on; any message at all fails.
# Usage: cmake -DPAGES="a.1;b.1" -P lint.cmake
find_program(MANDOC mandoc)
find_program(MAN man)
if(NOT MANDOC OR NOT MAN)
  message(FATAL_ERROR "mandoc and man are needed (scripts/deps test installs them)")
endif()

set(failed FALSE)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MANDOC} -T lint -W warning ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(SEND_ERROR "mandoc on ${page} (status ${status}):\n${out}${err}")
    set(failed TRUE)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING=1
                          ${MAN} --warnings -E UTF-8 -l ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR out STREQUAL "")
    message(SEND_ERROR "man on ${page} (status ${status}):\n${err}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages with warnings")
endif()
