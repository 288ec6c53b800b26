# The one object of src/ that calls the system itself: the table every other object calls it
# through (PcPlatform.Sys), so that tests can make any call fail.
set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.cpp)

# Objects that still call the system directly, each "<room>/<file>: <calls>", until their calls
# move into the table. cmake/check_system_calls.cmake fails on a call made outside the table and
# not listed here, and on an entry here that its object no longer makes: take each off as it
# moves, until the list is empty.
set(VENDRIX_SYSTEM_CALL_EXCEPTIONS
    "pc/pc_calls.cpp: execvp"
    "pc/pc_nodes.cpp: _exit chdir close execvp fork geteuid getpid getppid kill mkdtemp pipe2
     prctl raise read realpath setenv sigaction sigpending sigprocmask unsetenv waitpid write"
    "pc/pc_owners.cpp: getegid geteuid getgrgid_r getgroups getpwuid_r"
    "pc/pc_process.cpp: environ getenv raise sigaction signal"
    "pc/pc_serial.cpp: environ"
    "pc/pc_server.cpp: _exit closedir dup2 execvp fork geteuid getpid getppid kill lstat opendir
     pipe2 prctl readdir sigaction signal waitpid write"
    "pc/pc_spy.cpp: sigaction unlink"
    "pc/pc_transport.cpp: getaddrinfo getsockopt setsockopt shutdown"
    "admin/tables.cpp: close fchmod fchown fopen fstat lstat open readlink stat umask unlink")
