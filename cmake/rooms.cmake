# The rooms of src/, each a static library, from the bottom up. A room uses only the rooms
# it names here, all of them below it: its sources include their headers and its library
# links theirs. cmake/check_rooms.cmake checks the sources against this table at every build.
set(VENDRIX_ROOMS pc loop line screen startup dbf term prompts order catalog door tool shopfiles services admin)

set(VENDRIX_ROOM_USES_pc)
# The program's one wait, below every source of events.
set(VENDRIX_ROOM_USES_loop pc)
set(VENDRIX_ROOM_USES_line loop pc)
set(VENDRIX_ROOM_USES_screen line loop pc)
set(VENDRIX_ROOM_USES_startup screen line pc)
set(VENDRIX_ROOM_USES_dbf pc)
set(VENDRIX_ROOM_USES_term startup screen line loop pc)
set(VENDRIX_ROOM_USES_prompts term startup screen pc)
set(VENDRIX_ROOM_USES_order prompts term dbf startup pc)
set(VENDRIX_ROOM_USES_catalog order prompts term dbf startup pc)
set(VENDRIX_ROOM_USES_door catalog order prompts term startup screen pc)
# The sysop's tool vendrix-admin: what its commands share, the commands on the shop's files
# (read through the door's own code), the services that face callers, and its command line.
set(VENDRIX_ROOM_USES_tool screen pc)
set(VENDRIX_ROOM_USES_shopfiles tool door order dbf startup screen pc)
set(VENDRIX_ROOM_USES_services tool screen line pc)
set(VENDRIX_ROOM_USES_admin services shopfiles tool pc)

# The program itself (the files directly in src/).
set(VENDRIX_PROGRAM_USES door pc)

# Headers of a room besides its interface <room>/<room>.h that the rooms above it may include
# for now, each as <room>/<file>; none is needed today. An entry that no include uses fails.
set(VENDRIX_ROOM_EXTRA_HEADERS)
