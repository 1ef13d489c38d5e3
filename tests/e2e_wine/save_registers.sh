#!/usr/bin/env bash
# Save Registers through the window's system menu and the platform's save dialog writes the
# register file of the chip's values and shows the file's name in the caption. The next Save
# proposes the same name; cancelling it changes nothing.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

e2e_context_menu
e2e_key v
dialog=$(e2e_find_window "Save As")
e2e_activate "$dialog"
e2e_replace_text "$(e2e_dialog_path "$E2E_DIR/bench.rgf")"
e2e_key Return

e2e_wait "the caption to name the file" e2e_caption_is "File: bench.rgf"
e2e_wait "the register file" test -s "$E2E_DIR/bench.rgf"
e2e_register_file_text initial >"$E2E_DIR/expected.rgf"
# A new file gets the platform's line ends.
tr -d '\r' <"$E2E_DIR/bench.rgf" >"$E2E_DIR/bench.lf"
if ! cmp -s "$E2E_DIR/expected.rgf" "$E2E_DIR/bench.lf"; then
    diff "$E2E_DIR/expected.rgf" "$E2E_DIR/bench.lf" >&2 || true
    e2e_fail "the saved register file differs from the chip's values"
fi
e2e_expect_page "$page" initial
cp "$E2E_DIR/bench.rgf" "$E2E_DIR/bench.saved"

e2e_activate "$E2E_WINDOW"
e2e_context_menu
e2e_key v
dialog=$(e2e_find_window "Save As")
e2e_activate "$dialog"
proposed=$(e2e_field_text)
[[ $proposed == bench.rgf ]] || e2e_fail "the second Save proposes \"$proposed\", not bench.rgf"
e2e_key Escape
e2e_wait "the file dialog to close" e2e_window_gone_id "$dialog"
sleep 0.3
e2e_caption_is "File: bench.rgf" ||
    e2e_fail "cancelling the Save changed the caption to \"$(xdotool getwindowname "$E2E_WINDOW")\""
cmp -s "$E2E_DIR/bench.saved" "$E2E_DIR/bench.rgf" || e2e_fail "cancelling the Save changed the file"
e2e_log "ok"
