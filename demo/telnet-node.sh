#!/bin/sh
# One telnet caller of the demo: vendrix-admin node gives it a node directory of its own with
# a drop file naming it (the telnet client's USER, or Guest) and runs the door there.
exec "$(dirname "$VENDRIX_DEMO_DOOR")/vendrix-admin" node "$VENDRIX_DEMO_SHOP/VENDRIX.CFG"
