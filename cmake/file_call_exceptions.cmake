# Rooms whose files still call each other round (one file calls a second that, directly or
# through others, calls the first), let through by cmake/check_file_calls.cmake for now. Each
# circle ends where a header split, or a procedure moved to the file it belongs to, ends it;
# then its room comes off this list (the check fails on a room listed with no circle left).
set(VENDRIX_FILE_CYCLE_ROOMS startup term order catalog door shopfiles services)
