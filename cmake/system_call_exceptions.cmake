# The one object of src/ that calls the system itself: the table every other object calls it
# through (PcPlatform.Sys), so that tests can make any call fail.
set(VENDRIX_SYSTEM_CALL_TABLE pc/pc_syscalls.cpp)

# Objects allowed to call the system directly, each "<room>/<file>: <calls>": none. Keep it so:
# cmake/check_system_calls.cmake fails on a call made outside the table and not listed here, and
# on an entry here that its object no longer makes.
set(VENDRIX_SYSTEM_CALL_EXCEPTIONS)
