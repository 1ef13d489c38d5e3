#!/usr/bin/env bash
# Typing into a field and leaving it reaches the chip: BRIGHT (field 2010, offset 0x028) on
# the simulated chip, frozen so that nothing but the tool changes a register.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

page=$E2E_DIR/page
e2e_start_chipsim "$page"
e2e_open_dialog --device "$page"
declare -a before=()
e2e_read_page "$page" before
((before[0x028] == 0x80)) || e2e_fail "the chip's BRIGHT powers on as $(e2e_register "$page" 0x028)"

e2e_focus_control 2010
e2e_replace_text 5a
# Typed but not left: the field keeps the text to itself.
sleep 0.5
e2e_register_is "$page" 0x028 0x80 || e2e_fail "the typing reached the chip before the field was left"

e2e_key Tab
e2e_wait "BRIGHT to reach the chip" e2e_register_is "$page" 0x028 0x5a
e2e_wait "the chip to notice the write" grep -qx 'write 0x028 0x00000080 -> 0x0000005a' \
    "$E2E_DIR/chipsim.log"

# The bulk write put back the chip's own values everywhere else, so the chip saw no other
# change: one traced write, and every other register as it was.
before[0x028]=0x5a
e2e_expect_page "$page" before
[[ $(grep -c '^write ' "$E2E_DIR/chipsim.log") == 1 ]] ||
    e2e_fail "the chip saw other writes: $(grep '^write ' "$E2E_DIR/chipsim.log" | tr '\n' ';')"
e2e_log "ok"
