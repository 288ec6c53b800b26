# The check of the calls between the files of a room on small builds of its own: C files
# compiled and put in archives as the rooms' libraries are. It passes files that call down a
# line, and fails each circle with exactly the report it names.
#   cmake -DCHECKER=<check_file_calls.cmake> -DWORK_DIR=<scratch> -DCC=<cc> -DNM=<nm> -DAR=<ar>
#         -P check_file_calls_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../rooms/check_report.cmake)
foreach(tool CC NM AR)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message("SKIPPED: no ${tool} to build the objects with (${${tool}})")
    return()
  endif()
endforeach()

# Room low: top.c calls mid.c, which calls bottom.c and reads its global; bottom.c calls
# nothing of the room. Room high calls into low and defines a name low's files also use, which
# ties no file of low to it. Inline procedures are weak in each object that has them.
set(BottomSource [=[
int BottomCount;
int Bottom(void) { return ++BottomCount; }
]=])
set(MidSource [=[
int Bottom(void);
extern int BottomCount;
int Mid(void) { return Bottom() + BottomCount; }
]=])
set(TopSource [=[
int Mid(void);
int Top(void) { return Mid(); }
]=])
set(HighSource [=[
int Top(void);
int High(void) { return Top(); }
]=])
set(NoCycles "set(VENDRIX_FILE_CYCLE_ROOMS)\n")

# Builds the rooms low and high, each file of low given as <name>=<text> replacing or adding
# to the three above (in these texts @ stands for the C semicolon, which would split the list), runs the check with the exceptions, and compares its report; the lines
# after `exceptions` are the report (its wrapping aside), or PASS.
function(check_case name low_files exceptions)
  set(expected ${ARGN})
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  set(texts_bottom.c "${BottomSource}")
  set(texts_mid.c "${MidSource}")
  set(texts_top.c "${TopSource}")
  set(names bottom.c mid.c top.c)
  foreach(low_file IN LISTS low_files)
    if(low_file MATCHES "^([^=]+)=(.*)$")
      list(APPEND names "${CMAKE_MATCH_1}")
      string(REPLACE "@" ";" texts_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(low_objects "")
  foreach(file_name IN LISTS names)
    compile(${tree}/low ${file_name} "${texts_${file_name}}")
    list(APPEND low_objects ${tree}/low/${file_name}.o)
  endforeach()
  compile(${tree}/high high.c "${HighSource}")
  execute_process(COMMAND ${AR} qc ${tree}/libvendrix_low.a ${low_objects})
  execute_process(COMMAND ${AR} qc ${tree}/libvendrix_high.a ${tree}/high/high.c.o)
  expect_object_check(${name} ${tree}
                      "low=${tree}/libvendrix_low.a\nhigh=${tree}/libvendrix_high.a\n=${tree}/high/high.c.o\n"
                      "${exceptions}" "Calls round between the files of a room" ${expected})
endfunction()

check_case(good "" "${NoCycles}" PASS)
# The same name defined in a lower file and used by a higher one runs down, not round; a
# weak definition (as an inline procedure leaves in each object) ties no files.
check_case(weak_definitions_tie_nothing
           "bottom.c=int BottomCount@\nint Bottom(void) { return ++BottomCount@ }\n__attribute__((weak)) int Shared(void) { return 1@ }\n;top.c=int Mid(void)@\n__attribute__((weak)) int Shared(void) { return 1@ }\nint Top(void) { return Mid() + Shared()@ }\n"
           "${NoCycles}" PASS)

# Circles of two and of three files, by a call and by a global.
check_case(two_files_call_each_other
           "bottom.c=int BottomCount@\nint Mid(void)@\nint Bottom(void) { return ++BottomCount + Mid()@ }\n"
           "${NoCycles}"
           "room low: these files call each other round: bottom.c, mid.c"
           "bottom.c -> mid.c (Mid)" "mid.c -> bottom.c (Bottom)")
check_case(three_files_round
           "bottom.c=int BottomCount@\nint Top(void)@\nint Bottom(void) { return ++BottomCount + Top()@ }\n"
           "${NoCycles}"
           "room low: these files call each other round: bottom.c, mid.c, top.c"
           "bottom.c -> top.c (Top)" "mid.c -> bottom.c (Bottom)" "top.c -> mid.c (Mid)")
check_case(round_through_a_global
           "bottom.c=int BottomCount@\nextern int TopValue@\nint Bottom(void) { return ++BottomCount + TopValue@ }\n;top.c=int Mid(void)@\nint TopValue = 3@\nint Top(void) { return Mid()@ }\n"
           "${NoCycles}"
           "room low: these files call each other round: bottom.c, mid.c, top.c"
           "bottom.c -> top.c (TopValue)" "mid.c -> bottom.c (Bottom)" "top.c -> mid.c (Mid)")
# Rooms only: a call from low up into high and back down is the rooms check's to find.
check_case(round_through_another_room
           "bottom.c=int BottomCount@\nint High(void)@\nint Bottom(void) { return ++BottomCount + High()@ }\n"
           "${NoCycles}" PASS)

# The rooms let through cover only themselves, and only while they are round.
check_case(room_let_through
           "bottom.c=int BottomCount@\nint Mid(void)@\nint Bottom(void) { return ++BottomCount + Mid()@ }\n"
           "set(VENDRIX_FILE_CYCLE_ROOMS low)\n" PASS)
check_case(room_let_through_no_longer_round ""
           "set(VENDRIX_FILE_CYCLE_ROOMS low)\n"
           "no files of low call each other round: take it off the list")
check_case(room_let_through_that_is_none ""
           "set(VENDRIX_FILE_CYCLE_ROOMS gone)\n"
           "gone is no room of the build: take it off the list")
