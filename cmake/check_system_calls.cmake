# Fails when an object of src/ other than the table's own file refers to a call of the system
# (below) that is not among its exceptions in EXCEPTIONS_FILE, and when an exception names a
# call its object no longer makes or an object there is none of: the list only shrinks.
# OBJECTS_FILE holds one `<room>=<archive or object>` a line (room empty for the program); an
# object's name is <room>/<its source file>, as in the list of exceptions.
#   cmake -DNM=<nm> -DOBJECTS_FILE=<file> -DEXCEPTIONS_FILE=<file> -P check_system_calls.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM OR NOT OBJECTS_FILE OR NOT EXCEPTIONS_FILE)
  message(FATAL_ERROR
          "usage: cmake -DNM=nm -DOBJECTS_FILE=objects -DEXCEPTIONS_FILE=exceptions -P check_system_calls.cmake")
endif()
include(${EXCEPTIONS_FILE})

# The calls that reach the kernel or the process's surroundings: files and folders, terminals,
# the clock and sleeping, waiting, processes and signals, the environment, users, sockets and
# names, and every back door to them. Writes to a stdio stream already open (stderr), the time
# zone and iconv are left out.
set(SystemCalls
    open openat creat close close_range read write pread pwrite readv writev preadv pwritev
    lseek fcntl ioctl ftruncate truncate fsync fdatasync sync syncfs
    stat fstat lstat fstatat statx statfs fstatfs access faccessat euidaccess eaccess
    getdents getdents64 opendir fdopendir readdir readdir_r closedir scandir
    mkdir mkdirat rmdir chdir fchdir getcwd unlink unlinkat rename renameat renameat2
    link linkat symlink symlinkat readlink readlinkat realpath canonicalize_file_name
    mkdtemp mkstemp mkostemp mkstemps tmpfile mknod mkfifo
    chmod fchmod fchmodat chown fchown lchown fchownat umask utime utimes utimensat futimens
    dup dup2 dup3 pipe pipe2 flock lockf fopen fdopen freopen mmap munmap mprotect
    isatty ttyname ttyname_r tcgetattr tcsetattr tcdrain tcflush tcflow tcsendbreak
    clock_gettime clock_settime gettimeofday time nanosleep clock_nanosleep sleep usleep
    alarm setitimer getitimer timer_create timerfd_create
    poll ppoll select pselect epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait
    eventfd signalfd
    fork vfork clone execv execve execvp execvpe execl execlp execle fexecve
    posix_spawn posix_spawnp system popen pclose wait waitpid waitid wait3 wait4
    kill killpg raise _exit _Exit getpid getppid setsid setpgid getpgid getpgrp prctl
    getrlimit setrlimit
    signal sysv_signal bsd_signal sigaction sigprocmask pthread_sigmask sigpending sigsuspend
    sigwait sigwaitinfo sigtimedwait sigqueue
    getenv secure_getenv setenv unsetenv putenv clearenv environ
    getuid geteuid getgid getegid getgroups setuid setgid seteuid setegid setgroups
    getpwuid getpwuid_r getpwnam getpwnam_r getgrgid getgrgid_r getgrnam getgrnam_r
    getlogin getlogin_r
    socket socketpair bind listen accept accept4 connect shutdown recv recvfrom recvmsg
    send sendto sendmsg setsockopt getsockopt getsockname getpeername
    getaddrinfo getnameinfo gethostbyname gethostbyname_r
    syscall dlopen dlsym dlvsym)

# The call a symbol stands for: the C library's other names for one (the checked __read_chk
# and __open_2, the 64-bit open64, the old __xstat), else the symbol itself.
function(call_of symbol result)
  set(call "${symbol}")
  string(REGEX REPLACE "@.*$" "" call "${call}")
  if(call MATCHES "^__(.+)_chk$")
    set(call "${CMAKE_MATCH_1}")
  elseif(call MATCHES "^__(.+)_2$")
    set(call "${CMAKE_MATCH_1}")
  endif()
  if(call MATCHES "^__(f|l|)xstat(64)?$")
    set(call "${CMAKE_MATCH_1}stat")
  elseif(call MATCHES "^__fxstatat(64)?$")
    set(call "fstatat")
  elseif(call MATCHES "^__(environ|sysv_signal)$")
    set(call "${CMAKE_MATCH_1}")
  endif()
  if(NOT call IN_LIST SystemCalls AND call MATCHES "^(.+)64$")
    if(CMAKE_MATCH_1 IN_LIST SystemCalls)
      set(call "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${result} "${call}" PARENT_SCOPE)
endfunction()

set(problems "")

# The exceptions: "<object>: <call> <call> ..." each.
set(excepted_objects "")
foreach(entry IN LISTS VENDRIX_SYSTEM_CALL_EXCEPTIONS)
  if(NOT entry MATCHES "^([^: ]+):(.*)$")
    string(APPEND problems "an exception is \"<object>: <calls>\", not \"${entry}\"\n")
    continue()
  endif()
  set(object "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" calls)
  separate_arguments(calls UNIX_COMMAND "${calls}")
  if(object IN_LIST excepted_objects)
    string(APPEND problems "${object} is listed twice in the exceptions\n")
  else()
    list(APPEND excepted_objects "${object}")
    set(excepted_${object} "")
  endif()
  list(APPEND excepted_${object} ${calls})
endforeach()

set(seen_objects "")
file(STRINGS ${OBJECTS_FILE} inputs)
foreach(input IN LISTS inputs)
  if(NOT input MATCHES "^([^=]*)=(.+)$")
    continue()
  endif()
  set(room "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${NM} -A --format=posix ${path}
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    string(APPEND problems "${path}: ${NM} cannot read it: ${errors}\n")
    continue()
  endif()
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  # Every symbol, so that an object shows even when it refers to nothing; the undefined ones,
  # weak too, are what it calls.
  set(objects_here "")
  foreach(line IN LISTS listing)
    # (if() evaluates both sides of an OR, so each pattern on its own)
    if(line MATCHES "^.*\\[([^][]+)\\]: ([^ ]+) ([A-Za-z?-])")
    elseif(line MATCHES "^(.*): ([^ ]+) ([A-Za-z?-])")
    else()
      continue()
    endif()
    set(member "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    set(type "${CMAKE_MATCH_3}")
    get_filename_component(member "${member}" NAME)
    string(REGEX REPLACE "\\.o(bj)?$" "" member "${member}")
    if(room)
      set(object "${room}/${member}")
    else()
      set(object "${member}")
    endif()
    if(NOT object IN_LIST objects_here)
      list(APPEND objects_here "${object}")
      set(calls_${object} "")
    endif()
    if(NOT type MATCHES "^[Uwv]$")
      continue()
    endif()
    call_of("${symbol}" call)
    if(call IN_LIST SystemCalls)
      list(APPEND calls_${object} "${call}")
    endif()
  endforeach()
  list(APPEND seen_objects ${objects_here})
  foreach(object IN LISTS objects_here)
    if(object STREQUAL VENDRIX_SYSTEM_CALL_TABLE)
      continue()
    endif()
    list(REMOVE_DUPLICATES calls_${object})
    set(stray "")
    foreach(call IN LISTS calls_${object})
      if(NOT call IN_LIST excepted_${object})
        list(APPEND stray "${call}")
      endif()
    endforeach()
    foreach(call IN LISTS excepted_${object})
      if(NOT call IN_LIST calls_${object})
        string(APPEND problems "${object} no longer calls ${call}: take it off the exceptions\n")
      endif()
    endforeach()
    if(stray)
      list(SORT stray)
      list(JOIN stray ", " stray)
      string(APPEND problems "${object} calls the system outside its table: ${stray}\n")
    endif()
  endforeach()
endforeach()
foreach(object IN LISTS excepted_objects)
  if(NOT object IN_LIST seen_objects)
    string(APPEND problems "${object} is no object of the build: take it off the exceptions\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "System calls outside the table (${EXCEPTIONS_FILE}):\n${problems}")
endif()
