# The rooms of src/, each a static library, from the bottom up. A room uses only the rooms
# it names here, all of them below it: its sources include their headers and its library
# links theirs. cmake/check_rooms.cmake checks the sources against this table at every build.
set(VENDRIX_ROOMS pc loop line screen startup dbf term prompts order catalog door admin)

set(VENDRIX_ROOM_USES_pc)
# The program's one wait, below every source of events.
set(VENDRIX_ROOM_USES_loop pc)
set(VENDRIX_ROOM_USES_line loop pc)
set(VENDRIX_ROOM_USES_screen line loop pc)
set(VENDRIX_ROOM_USES_startup screen line loop pc)
set(VENDRIX_ROOM_USES_dbf pc)
set(VENDRIX_ROOM_USES_term startup screen line loop pc)
set(VENDRIX_ROOM_USES_prompts term startup screen line loop pc)
set(VENDRIX_ROOM_USES_order prompts term dbf startup screen line loop pc)
set(VENDRIX_ROOM_USES_catalog order prompts term dbf startup screen line loop pc)
set(VENDRIX_ROOM_USES_door catalog order prompts term dbf startup screen line loop pc)
# The sysop's tool vendrix-admin: it reads the shop through the door's own code.
set(VENDRIX_ROOM_USES_admin door order prompts term dbf startup screen line loop pc)

# The program itself (the files directly in src/).
set(VENDRIX_PROGRAM_USES door pc)
