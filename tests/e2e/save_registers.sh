#!/usr/bin/env bash
# Save Registers, through the system-menu stand-in and Qt's file dialog, writes exactly the
# register file of the chip's values and shows the file's name in the caption. The next Save
# proposes the same name; cancelling it changes nothing.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

e2e_context_menu
e2e_key v
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$E2E_DIR/bench.rgf"
e2e_key Return

e2e_wait "the caption to name the file" e2e_caption_is "File: bench.rgf"
e2e_wait "the register file" test -s "$E2E_DIR/bench.rgf"
e2e_register_file_text initial >"$E2E_DIR/expected.rgf"
if ! cmp -s "$E2E_DIR/expected.rgf" "$E2E_DIR/bench.rgf"; then
    diff "$E2E_DIR/expected.rgf" "$E2E_DIR/bench.rgf" >&2 || true
    e2e_fail "the saved register file differs from the chip's values"
fi
e2e_expect_page "$page" initial

# The second Save dialog starts with the name chosen before. This time the Menu key opens
# the system-menu stand-in.
e2e_activate "$E2E_WINDOW"
e2e_key Menu
e2e_key v
dialog=$(e2e_new_active_window "$E2E_WINDOW")
proposed=$(e2e_field_text)
[[ $proposed == bench.rgf ]] || e2e_fail "the second Save proposes \"$proposed\", not bench.rgf"
e2e_key Escape
e2e_wait "the file dialog to close" e2e_window_gone_id "$dialog"
sleep 0.3
e2e_caption_is "File: bench.rgf" ||
    e2e_fail "cancelling the Save changed the caption to \"$(xdotool getwindowname "$E2E_WINDOW")\""
cmp -s "$E2E_DIR/expected.rgf" "$E2E_DIR/bench.rgf" || e2e_fail "cancelling the Save changed the file"
e2e_log "ok"
