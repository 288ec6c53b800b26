# The check of the rooms' order on small trees of its own: it passes a tree whose includes run
# down the table and fails, naming the fault, on each way of running against it.
#   cmake -DCHECKER=<check_rooms.cmake> -DWORK_DIR=<scratch> -P check_rooms_test.cmake
cmake_minimum_required(VERSION 3.25)

set(GoodTable [=[
set(VENDRIX_ROOMS low mid high)
set(VENDRIX_ROOM_USES_low)
set(VENDRIX_ROOM_USES_mid low)
set(VENDRIX_ROOM_USES_high mid low)
set(VENDRIX_PROGRAM_USES high)
]=])
# mid and low use each other.
set(CycleTable [=[
set(VENDRIX_ROOMS low mid high)
set(VENDRIX_ROOM_USES_low mid)
set(VENDRIX_ROOM_USES_mid low)
set(VENDRIX_ROOM_USES_high mid)
set(VENDRIX_PROGRAM_USES high)
]=])

set(failures 0)

# Writes the tree (the table, the files every case shares, then the case's own file, given
# as path=text) and runs the check; expected is a pattern of its report, or PASS.
function(check_case name table extra_file expected)
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/rooms.cmake "${table}")
  file(WRITE ${tree}/src/low/low.h "#pragma once\n")
  file(WRITE ${tree}/src/low/low_internal.h "#pragma once\n")
  file(WRITE ${tree}/src/low/low.cpp "#include \"low/low.h\"\n#include \"low/low_internal.h\"\n#include <string>\n")
  file(WRITE ${tree}/src/mid/mid.h "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE ${tree}/src/mid/mid.cpp "#include \"mid/mid.h\"\n#include \"same_folder.inc\"\n")
  file(WRITE ${tree}/src/high/high.cpp "  #  include \"mid/mid.h\"\n#include \"low/low.h\"\n")
  file(WRITE ${tree}/src/main.cpp "#include \"high/high.h\"\n")
  if(extra_file MATCHES "^([^=]+)=(.*)$")
    file(WRITE ${tree}/src/${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}/src -DROOMS_FILE=${tree}/rooms.cmake -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  if(expected STREQUAL "PASS")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the check failed a good tree: ${out}")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${name}: the check passed; expected \"${expected}\"")
  elseif(NOT out MATCHES "${expected}")
    message(SEND_ERROR "${name}: expected \"${expected}\" in the report: ${out}")
  endif()
endfunction()

check_case(good "${GoodTable}" "" PASS)
check_case(upward "${GoodTable}" "low/up.cpp=#include \"mid/mid.h\"\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_in_header "${GoodTable}" "mid/up.h=#pragma once\n# include \"high/high.h\"\n"
           "mid/up.h: room mid may not include high/high.h")
check_case(other_rooms_internals "${GoodTable}" "mid/peek.cpp=#include \"low/low_internal.h\"\n"
           "mid/peek.cpp: low/low_internal.h belongs inside room low")
check_case(program_reaches_past_its_rooms "${GoodTable}" "second.cpp=#include \"mid/mid.h\"\n"
           "second.cpp: the program may not include mid/mid.h")
check_case(folder_that_is_no_room "${GoodTable}" "extra/x.cpp=#include \"low/low.h\"\n"
           "extra/x.cpp: extra is no room of the table")
check_case(cycle "${CycleTable}" "" "these rooms lie on a cycle or use one: low, mid, high")
check_case(unknown_room_in_table "${GoodTable}set(VENDRIX_ROOM_USES_high mid low gone)\n" ""
           "table: room high uses gone, which is no room")
