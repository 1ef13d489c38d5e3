#!/usr/bin/env bash
# A file name outside the ANSI code page, as a user types it into the platform's file dialogs:
# the file on disk has that name, the caption and the message boxes show it as typed, and the
# next Save proposes it again.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

name='Ωmega-試験.rgf'
e2e_new_page
e2e_open_dialog --device "$page"

e2e_context_menu
e2e_key v
dialog=$(e2e_find_window "Save As")
e2e_activate "$dialog"
e2e_replace_text "$(e2e_dialog_path "$E2E_DIR/$name")"
e2e_key Return

e2e_wait "the caption to name the file" e2e_caption_is "File: $name"
# The window's own text, read wide: the X title alone could come from another conversion.
e2e_probe texts "File: $name" >/dev/null || e2e_fail "no window has the wide caption \"File: $name\""
e2e_wait "the register file under its name" test -s "$E2E_DIR/$name"
e2e_register_file_text initial >"$E2E_DIR/expected.rgf"
tr -d '\r' <"$E2E_DIR/$name" | cmp -s "$E2E_DIR/expected.rgf" - ||
    e2e_fail "the file saved as $name does not hold the chip's values"

e2e_activate "$E2E_WINDOW"
e2e_context_menu
e2e_key v
dialog=$(e2e_find_window "Save As")
e2e_activate "$dialog"
proposed=$(e2e_field_text)
[[ $proposed == "$name" ]] || e2e_fail "the second Save proposes \"$proposed\", not $name"
e2e_key Escape
e2e_wait "the file dialog to close" e2e_window_gone_id "$dialog"

# A file of that name that is no register file: the box names it as typed.
bad='Ωmega-試験-leer.rgf'
printf '[Bench]\r\nOperator=someone\r\n' >"$E2E_DIR/$bad"
e2e_activate "$E2E_WINDOW"
e2e_context_menu
e2e_key l
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$(e2e_dialog_path "$E2E_DIR/$bad")"
e2e_key Return
box=$(e2e_find_window "Load Registers")
text=$(e2e_probe texts "Load Registers")
grep -qF -- "$bad" <<<"$text" || e2e_fail "the Load box says: $(tr '\n' '|' <<<"$text")"
e2e_activate "$box"
e2e_key Return
e2e_wait "the Load box to close" e2e_window_gone_id "$box"
e2e_caption_is "File: $name" ||
    e2e_fail "the refused load changed the caption to \"$(xdotool getwindowname "$E2E_WINDOW")\""
e2e_log "ok"
