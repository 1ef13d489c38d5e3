#!/usr/bin/env bash
# The edit styles of the template, as the platform's edit control applies them: field 2002
# (TDEC, upper case) shows typed ff as FF and commits 0xFF; field 2044 (MASK, read-only)
# takes the focus but no typing. Texts are read from outside with WM_GETTEXT.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

e2e_focus_control 2002
e2e_replace_text ff
text=$(e2e_control_text "$E2E_TITLE" 2002)
[[ $text == FF ]] || e2e_fail "field 2002 shows \"$text\" after typing ff, expected FF"
e2e_key Tab
e2e_wait "TDEC to reach the register" e2e_register_is "$page" 0x008 0xff

mask=$(printf '%08x' $((initial[0x104])))
e2e_focus_control 2044
e2e_key ctrl+a
e2e_type 99
e2e_key BackSpace Delete
text=$(e2e_control_text "$E2E_TITLE" 2044)
[[ $text == "$mask" ]] || e2e_fail "field 2044 shows \"$text\" after typing, expected $mask"
# Still a field of the focus rule: leaving it commits, and the bulk write leaves the mask.
e2e_key Tab
sleep 0.5
declare -a expected=()
for offset in "${!initial[@]}"; do
    expected[offset]=${initial[offset]}
done
expected[0x008]=0xff
e2e_expect_page "$page" expected
e2e_log "ok"
