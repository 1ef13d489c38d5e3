#!/usr/bin/env bash
# The window's own system menu ends with the tool's items: About, Save Registers and Load
# Registers, last of all, after the platform's own. Walked from the keyboard: up from the top
# wraps to Load, then Save, then (past the separator) About, which opens the About box with
# the version; OK closes it and the dialog runs on. Save and Load answer their mnemonics.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

# e2e_menu_opens KEYS TITLE: the system menu, then KEYS, opens a window titled TITLE, which
# Escape closes again.
e2e_menu_opens() {
    local keys=$1 title=$2 window
    e2e_context_menu
    # shellcheck disable=SC2086 # KEYS is a list of key names
    e2e_key $keys
    window=$(e2e_find_window "$title")
    e2e_activate "$window"
    e2e_key Escape
    e2e_wait "the window \"$title\" to close" e2e_window_gone_id "$window"
    e2e_activate "$E2E_WINDOW"
}
e2e_menu_opens "Up Return" Open
e2e_menu_opens "Up Up Return" "Save As"
e2e_menu_opens l Open
e2e_menu_opens v "Save As"
e2e_caption_is "$E2E_TITLE" || e2e_fail "a cancelled file dialog changed the caption"

e2e_context_menu
e2e_key Up Up Up Return
about_title='About Vardex/Vorlan Register Tool'
about=$(e2e_find_window "$about_title")
texts=$(e2e_probe texts "$about_title")
for want in "Vardex Register Tool" "Version 1.40"; do
    grep -q $'\tStatic\t'"$want"'$' <<<"$texts" ||
        e2e_fail "the About box does not say \"$want\": $(tr '\n' '|' <<<"$texts")"
done
e2e_activate "$about"
e2e_key Return
e2e_wait "the About box to close" e2e_window_gone_id "$about"
e2e_alive "$E2E_TOOL_PID" || e2e_fail "closing the About box ended the tool"
e2e_expect_page "$page" initial
e2e_log "ok"
