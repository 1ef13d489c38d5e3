#!/usr/bin/env bash
# The edit styles of the template, as the platform's edit control applies them: field 2002
# (TDEC, upper case) shows typed ff as FF and commits 0xFF; field 2044 (MASK, read-only)
# takes the focus but no typing; field 2010 (BRIGHT) holding a value wider than itself shows
# it from its first digit again once the focus has passed through it. Texts are read from
# outside with WM_GETTEXT.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
initial[0x028]=0x12345678
e2e_write_page "$page" initial
e2e_open_dialog --device "$page"

# e2e_first_digit_x ID: where field ID's first character sits, in the field's pixels.
e2e_first_digit_x() {
    e2e_probe first "$(e2e_dialog_caption)" | awk -F '\t' -v id="$1" '$1 == id { print $2 }'
}

e2e_focus_control 2002
e2e_replace_text ff
text=$(e2e_control_text "$E2E_TITLE" 2002)
[[ $text == FF ]] || e2e_fail "field 2002 shows \"$text\" after typing ff, expected FF"
e2e_key Tab
e2e_wait "TDEC to reach the register" e2e_register_is "$page" 0x008 0xff

e2e_focus_control 2012
x=$(e2e_first_digit_x 2010)
((x >= 0)) || e2e_fail "BRIGHT shows its value scrolled by $((-x)) pixels after the focus left"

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
e2e_expect_page_changed "$page" initial "0x008=0xff"
e2e_log "ok"
