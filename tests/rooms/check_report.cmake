# What the tests of the build's checks share: a small C file compiled into an object named as
# CMake names its objects, a run of a check that reads archives with nm, and a check's run
# held to the report it must give.

# Compiles `source` (text) into the object `<dir>/<name>.o`.
function(compile dir name source)
  file(WRITE ${dir}/${name} "${source}")
  execute_process(COMMAND ${CC} -c -O0 -w -o ${dir}/${name}.o ${dir}/${name}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot compile ${name}: ${errors}")
  endif()
endfunction()

# The case `name` ran its check with exit code `result` and output `out`; the lines after
# `heading` (the start of the check's report, as a regular expression) are what it must report,
# its wrapping aside, or PASS when it must pass. `what` names the input in a message ("tree").
function(expect_report name result out heading what)
  set(expected ${ARGN})
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  string(STRIP "${out}" out)
  if(expected STREQUAL "PASS")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the check failed a good ${what}: ${out}")
    endif()
    return()
  endif()
  list(JOIN expected " " wanted)
  string(REGEX REPLACE "[ \t\r\n]+" " " wanted "${wanted}")
  if(result EQUAL 0)
    message(SEND_ERROR "${name}: the check passed; expected \"${wanted}\"")
  elseif(NOT out MATCHES "${heading} \\([^)]*\\): (.*)$")
    message(SEND_ERROR "${name}: no report of the check in: ${out}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL wanted)
    message(SEND_ERROR "${name}: expected the report\n  \"${wanted}\"\nbut it was\n  \"${CMAKE_MATCH_1}\"")
  endif()
endfunction()

# Runs the nm-reading check CHECKER on the archives and objects listed in `objects` (lines of
# room=path) with the allowances `exceptions`, both written into `tree`, and holds it to the
# report under `heading` (see expect_report).
function(expect_object_check name tree objects exceptions heading)
  file(WRITE ${tree}/objects.txt "${objects}")
  file(WRITE ${tree}/exceptions.cmake "${exceptions}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DOBJECTS_FILE=${tree}/objects.txt
            -DEXCEPTIONS_FILE=${tree}/exceptions.cmake -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  expect_report(${name} "${result}" "${out}" "${heading}" build ${ARGN})
endfunction()
