# The check of the rooms' order on small trees of its own: it passes a tree whose includes run
# down the table and fails each way of running against it with exactly the report it names.
#   cmake -DCHECKER=<check_rooms.cmake> -DWORK_DIR=<scratch> -P check_rooms_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../rooms/check_report.cmake)

set(GoodTable [=[
set(VENDRIX_ROOMS low mid high)
set(VENDRIX_ROOM_USES_low)
set(VENDRIX_ROOM_USES_mid low)
set(VENDRIX_ROOM_USES_high mid low)
set(VENDRIX_PROGRAM_USES high)
]=])
# mid and low use each other (low/back.cpp makes low's use real).
set(CycleTable [=[
set(VENDRIX_ROOMS low mid high)
set(VENDRIX_ROOM_USES_low mid)
set(VENDRIX_ROOM_USES_mid low)
set(VENDRIX_ROOM_USES_high mid low)
set(VENDRIX_PROGRAM_USES high)
]=])

# Writes the tree (the table, the files every case shares, then the case's own files, each
# given as path=text) and runs the check; the lines after `extra_files` are its report, line by
# line, or PASS. The report is compared whole (its wrapping aside).
function(check_case name table extra_files)
  set(expected ${ARGN})
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/rooms.cmake "${table}")
  file(WRITE ${tree}/src/low/low.h "#pragma once\n")
  file(WRITE ${tree}/src/low/low_internal.h "#pragma once\n")
  file(WRITE ${tree}/src/low/low_extra.h "#pragma once\n")
  file(WRITE ${tree}/src/low/low.cpp
       "#include \"low/low.h\"\n#include \"low/low_internal.h\"\n#include <string>\n#include <sys/stat.h>\n")
  file(WRITE ${tree}/src/mid/mid.h "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE ${tree}/src/mid/mid.cpp "#include \"mid/mid.h\"\n#include \"same_folder.inc\"\n")
  file(WRITE ${tree}/src/high/high.cpp "  #  include \"mid/mid.h\"\n#include <low/low.h>\n")
  file(WRITE ${tree}/src/main.cpp "#include \"high/high.h\"\n")
  foreach(extra_file IN LISTS extra_files)
    if(extra_file MATCHES "^([^=]+)=(.*)$")
      file(WRITE ${tree}/src/${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}/src -DROOMS_FILE=${tree}/rooms.cmake -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  expect_report(${name} "${result}" "${out}" "Includes against the order of the rooms" tree ${expected})
endfunction()

check_case(good "${GoodTable}" "" PASS)
check_case(cycle "${CycleTable}" "low/back.cpp=#include \"mid/mid.h\"\n"
           "table: these rooms lie on a cycle or use one: low, mid, high")
check_case(unknown_room_in_table "${GoodTable}set(VENDRIX_ROOM_USES_high mid low gone)\n" ""
           "table: room high uses gone, which is no room"
           "table: room high uses gone, but no file of high includes it")
check_case(folder_that_is_no_room "${GoodTable}" "extra/x.cpp=#include \"low/low.h\"\n"
           "extra/x.cpp: extra is no room of the table")

# Upward, in each spelling the compiler takes.
check_case(upward "${GoodTable}" "low/up.cpp=#include \"mid/mid.h\"\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_in_angle_brackets "${GoodTable}" "low/up.cpp=#include <mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_in_header "${GoodTable}" "mid/up.h=#pragma once\n# include \"high/high.h\"\n"
           "mid/up.h: room mid may not include high/high.h")
check_case(upward_through_parent_folder "${GoodTable}" "low/up.cpp=#include \"../mid/mid.h\"\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_by_bare_name "${GoodTable}" "low/up.cpp=#include \"mid.h\"\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_by_absolute_path "${GoodTable}"
           "low/up.cpp=#include \"${WORK_DIR}/upward_by_absolute_path/src/mid/../mid/mid.h\"\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_across_a_line_splice "${GoodTable}" "low/up.cpp=#include \\\n<mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_past_a_comment "${GoodTable}" "low/up.cpp=# /* */ include /* */ <mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_as_digraph "${GoodTable}" "low/up.cpp=%:include <mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_as_include_next "${GoodTable}" "low/up.cpp=#include_next <mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_after_a_bracket "${GoodTable}" "low/up.cpp=#define OPEN [\n#include <mid/mid.h>\n"
           "low/up.cpp: room low may not include mid/mid.h")
check_case(upward_in_a_file_of_any_name "${GoodTable}"
           "low/up.cpp=#include \"low/more\"\n;low/more=#include <mid/mid.h>\n"
           "low/more: room low may not include mid/mid.h")
check_case(through_a_macro "${GoodTable}"
           "low/up.cpp=#define ABOVE <mid/mid.h>\n#include ABOVE\n"
           "low/up.cpp: an include through a macro cannot be checked: #include ABOVE")
check_case(program_reaches_past_its_rooms "${GoodTable}" "second.cpp=#include \"mid/mid.h\"\n"
           "second.cpp: the program may not include mid/mid.h")

# Another room's headers besides its interface.
check_case(other_rooms_internals "${GoodTable}" "mid/peek.cpp=#include \"low/low_internal.h\"\n"
           "mid/peek.cpp: low/low_internal.h belongs inside room low")
check_case(other_rooms_internals_in_angle_brackets "${GoodTable}"
           "mid/peek.cpp=#include <low/low_internal.h>\n"
           "mid/peek.cpp: low/low_internal.h belongs inside room low")
check_case(other_rooms_internals_by_bare_name "${GoodTable}"
           "mid/peek.cpp=#include \"low_internal.h\"\n"
           "mid/peek.cpp: low/low_internal.h belongs inside room low")
check_case(other_rooms_second_header "${GoodTable}" "mid/peek.cpp=#include \"low/low_extra.h\"\n"
           "mid/peek.cpp: low/low_extra.h is not the interface of room low (low/low.h)")
check_case(other_rooms_second_header_in_angle_brackets "${GoodTable}"
           "high/peek.h=#include <low/low_extra.h>\n"
           "high/peek.h: low/low_extra.h is not the interface of room low (low/low.h)")
check_case(second_header_allowed_for_now
           "${GoodTable}set(VENDRIX_ROOM_EXTRA_HEADERS low/low_extra.h)\n"
           "mid/peek.cpp=#include \"low/low_extra.h\"\n" PASS)

# Allowances of the table that no include uses.
# A fourth room that names low but includes only high.
check_case(use_no_file_includes
           "${GoodTable}set(VENDRIX_ROOMS low mid high top)\nset(VENDRIX_ROOM_USES_top high low)\n"
           "top/top.cpp=#include \"high/high.h\"\n"
           "table: room top uses low, but no file of top includes it")
check_case(program_use_no_file_includes "${GoodTable}set(VENDRIX_PROGRAM_USES high low)\n" ""
           "table: the program uses low, but no file of it includes it")
check_case(second_header_no_room_includes
           "${GoodTable}set(VENDRIX_ROOM_EXTRA_HEADERS low/low_extra.h)\n" ""
           "table: the extra header low/low_extra.h is included by no other room")
check_case(internal_header_as_allowance
           "${GoodTable}set(VENDRIX_ROOM_EXTRA_HEADERS low/low_internal.h)\n"
           "mid/peek.cpp=#include \"low/low_internal.h\"\n"
           "table: the extra header low/low_internal.h is internal to its room"
           "mid/peek.cpp: low/low_internal.h belongs inside room low")
