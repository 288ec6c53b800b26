# The check of the objects' system calls on small builds of its own: C files compiled and put
# in archives as the rooms' libraries are, a table's own file among them. It passes a build that
# calls the system through its table only (and its exceptions) and fails each stray call with
# exactly the report it names.
#   cmake -DCHECKER=<check_system_calls.cmake> -DWORK_DIR=<scratch> -DCC=<cc> -DNM=<nm> -DAR=<ar>
#         -P check_system_calls_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../rooms/check_report.cmake)
foreach(tool CC NM AR)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message("SKIPPED: no ${tool} to build the objects with (${${tool}})")
    return()
  endif()
endforeach()

# The table calls the system itself; the program's main and low/clean.c call nothing of it
# (memcpy is no system call); low/old.c calls read, which the exceptions allow it.
set(TableSource [=[
int open(const char*, int, ...);
int TableOpen(const char* path) { return open(path, 0); }
]=])
set(CleanSource [=[
void* memcpy(void*, const void*, unsigned long);
extern int (*TableOpenPointer)(const char*);
int Clean(char* to, const char* from) { memcpy(to, from, 4); return TableOpenPointer(to); }
]=])
set(OldSource [=[
long read(int, void*, unsigned long);
long Old(char* buffer) { return read(0, buffer, 1); }
]=])
set(MainSource [=[
int Clean(char*, const char*);
int main(void) { char a[4] = {0}; return Clean(a, "abc"); }
]=])
set(Exceptions [=[
set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.c)
set(VENDRIX_SYSTEM_CALL_EXCEPTIONS "low/old.c: read")
]=])

# Builds the rooms pc (the table) and low, and the program's main, with the case's own files
# (low/<name>=<text>, or main.c=<text> in place of the program's main), runs the check with the
# exceptions, and compares its report; the lines after `exceptions` are the report, or PASS.
function(check_case name extra_file exceptions)
  set(expected ${ARGN})
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  compile(${tree}/pc pc_syscalls.c "${TableSource}")
  compile(${tree}/low clean.c "${CleanSource}")
  compile(${tree}/low old.c "${OldSource}")
  set(main "${MainSource}")
  set(low_objects ${tree}/low/clean.c.o ${tree}/low/old.c.o)
  if(extra_file MATCHES "^main\\.c=(.*)$")
    set(main "${CMAKE_MATCH_1}")
  elseif(extra_file MATCHES "^low/([^=]+)=(.*)$")
    compile(${tree}/low ${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND low_objects ${tree}/low/${CMAKE_MATCH_1}.o)
  endif()
  compile(${tree}/program main.c "${main}")
  execute_process(COMMAND ${AR} qc ${tree}/libvendrix_pc.a ${tree}/pc/pc_syscalls.c.o)
  execute_process(COMMAND ${AR} qc ${tree}/libvendrix_low.a ${low_objects})
  expect_object_check(${name} ${tree}
                      "pc=${tree}/libvendrix_pc.a\nlow=${tree}/libvendrix_low.a\n=${tree}/program/main.c.o\n"
                      "${exceptions}" "System calls outside the table" ${expected})
endfunction()

check_case(good "" "${Exceptions}" PASS)

# Calls that bypass the table, in each form an object refers to them.
check_case(direct_open
           "low/direct.c=int open(const char*, int, ...);\nint Direct(void) { return open(\"x\", 0); }\n"
           "${Exceptions}" "low/direct.c calls the system outside its table: open")
check_case(direct_call_in_the_program
           "main.c=int fork(void);\nint main(void) { return fork(); }\n"
           "${Exceptions}" "main.c calls the system outside its table: fork")
check_case(checked_and_64_bit_names
           "low/direct.c=int __open_2(const char*, int);\nint open64(const char*, int, ...);\nlong __read_chk(int, void*, unsigned long, unsigned long);\nint __xstat(int, const char*, void*);\nint Direct(char* b) { return __open_2(b, 0) + open64(b, 0) + __read_chk(0, b, 1, 1) + __xstat(1, b, b); }\n"
           "${Exceptions}" "low/direct.c calls the system outside its table: open, read, stat")
check_case(environment_as_data
           "low/direct.c=extern char** environ;\nchar* Direct(void) { return environ[0]; }\n"
           "${Exceptions}" "low/direct.c calls the system outside its table: environ")
check_case(weak_reference
           "low/direct.c=int kill(int, int) __attribute__((weak));\nint Direct(void) { return kill ? kill(0, 0) : 0; }\n"
           "${Exceptions}" "low/direct.c calls the system outside its table: kill")
check_case(by_number
           "low/direct.c=long syscall(long, ...);\nlong Direct(void) { return syscall(39); }\n"
           "${Exceptions}" "low/direct.c calls the system outside its table: syscall")

# The exceptions cover only what they name, and only while it is so.
check_case(call_beside_an_exception
           "low/old.c=long read(int, void*, unsigned long);\nint close(int);\nlong Old(char* b) { return read(0, b, 1) + close(0); }\n"
           "${Exceptions}" "low/old.c calls the system outside its table: close")
check_case(exception_no_longer_made ""
           "set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.c)\nset(VENDRIX_SYSTEM_CALL_EXCEPTIONS \"low/old.c: read write\")\n"
           "low/old.c no longer calls write: take it off the exceptions")
check_case(exception_of_no_object ""
           "set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.c)\nset(VENDRIX_SYSTEM_CALL_EXCEPTIONS \"low/old.c: read\" \"low/gone.c: open\")\n"
           "low/gone.c is no object of the build: take it off the exceptions")
check_case(table_moved_away ""
           "set(VENDRIX_SYSTEM_CALL_TABLE pc/elsewhere.c)\nset(VENDRIX_SYSTEM_CALL_EXCEPTIONS \"low/old.c: read\")\n"
           "pc/pc_syscalls.c calls the system outside its table: open")
check_case(object_listed_twice ""
           "set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.c)\nset(VENDRIX_SYSTEM_CALL_EXCEPTIONS \"low/old.c: read\" \"low/old.c: read\")\n"
           "low/old.c is listed twice in the exceptions")
check_case(exception_without_its_object ""
           "set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.c)\nset(VENDRIX_SYSTEM_CALL_EXCEPTIONS \"low/old.c: read\" \"write\")\n"
           "an exception is \"<object>: <calls>\", not \"write\"")
