#!/usr/bin/env bash
# Every way the dialog stores reaches the journal as its own entry: a field left (with Write
# on Entry on), Write All, Write MASK answered Yes, and Load Registers, in that order, each
# naming the program, the page's stable name (its canonical path and inode) and, for the
# load, the file. A journal that cannot be written is told once in a box, and the stores go
# ahead.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
journal=$E2E_DIR/journal.jsonl
e2e_register_file_text initial >"$E2E_DIR/load.rgf"
e2e_open_dialog --device "$page" --journal "$journal"

# Tab to leave the focused field, with the harness told where the focus went.
leave_field() {
    e2e_key Tab
    E2E_FOCUS=$(((E2E_FOCUS + 1) % ${#E2E_TAB_ORDER[@]}))
}

journaled() {
    grep -q "\"source\": \"$1\"" "$journal" 2>/dev/null
}

e2e_focus_control 2010
e2e_replace_text 5a
leave_field
e2e_wait "the field to be journaled" journaled field

e2e_focus_control 1401
e2e_key space
e2e_wait "Write All to be journaled" journaled write-all

e2e_focus_control 1402
e2e_key space
box=$(e2e_find_window 'Watch Out!')
e2e_activate "$box"
e2e_key y
e2e_wait "the Watch Out! box to close" e2e_window_gone '^Watch Out!$'
e2e_activate "$E2E_WINDOW"
e2e_wait "Write MASK to be journaled" journaled write-mask

e2e_context_menu
e2e_key l
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$(e2e_dialog_path "$E2E_DIR/load.rgf")"
e2e_key Return
e2e_wait "the load to be journaled" journaled load

first_line() {
    grep -m1 -n "\"source\": \"$1\"" "$journal" | cut -d: -f1
}
field=$(first_line field) all=$(first_line write-all) mask=$(first_line write-mask)
load=$(first_line load)
((field < all && all < mask && mask < load)) ||
    e2e_fail "the entries are out of order: field $field, write-all $all, write-mask $mask, load $load"
# One window for every entry: the page's stable name, on Linux its canonical path and inode.
window=$(grep -m1 -o '"window": "[^"]*"' "$journal")
if [[ -z ${E2E_PLATFORM:-} ]]; then
    [[ $window == "\"window\": \"file:$(realpath "$page") inode $(stat -c %i "$page")\"" ]] ||
        e2e_fail "the page's name in the journal is $window"
fi
[[ $window == '"window": "file:'* ]] || e2e_fail "the page's name in the journal is $window"
while IFS= read -r line; do
    [[ $line == *'"schema": "vardex-journal/1"'* && $line == *'"program": "vardex-regtool"'* &&
        $line == *"$window"* ]] || e2e_fail "an entry of another origin: $line"
done <"$journal"
grep '"source": "load"' "$journal" | grep -q '"detail": "[^"]*load\.rgf"' ||
    e2e_fail "the load's entry does not name the file: $(grep '"source": "load"' "$journal")"
# Tabbing to BRIGHT left ten fields first, each an entry that changed nothing.
bright=$(printf '"label": "BRIGHT", "offset": "0x028", "old": "%02x", "new": "5a"' $((initial[0x028])))
grep '"source": "field"' "$journal" | grep '"changed": 1,' | grep -qF "$bright" ||
    e2e_fail "no field entry holds {$bright} as its one change"
e2e_key alt+F4
e2e_wait_exit "$E2E_TOOL_PID"

# A journal whose folder is a file: the stores are made and a box says so, once.
: >"$E2E_DIR/not-a-folder"
e2e_open_dialog --device "$page" --journal "$E2E_DIR/not-a-folder/journal.jsonl"
# Enter runs Write All; a key that reaches the window before it takes keys is pressed again.
box=
for _ in 1 2 3; do
    e2e_activate "$E2E_WINDOW"
    e2e_key Return
    for _ in $(seq 40); do
        box=$(xdotool search --name '^Register Journal$' 2>/dev/null | head -1 || true)
        [[ -n $box ]] && break 2
        sleep 0.1
    done
done
[[ -n $box ]] || e2e_fail "no Register Journal box after Write All"
e2e_activate "$box"
e2e_key Return
e2e_wait "the journal box to close" e2e_window_gone '^Register Journal$'
e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010
e2e_replace_text 61
leave_field
e2e_wait "BRIGHT to reach the chip" e2e_register_is "$page" 0x028 0x61
sleep 1
[[ -z $(xdotool search --name '^Register Journal$' 2>/dev/null) ]] ||
    e2e_fail "the journal box came a second time"
e2e_log "ok"
