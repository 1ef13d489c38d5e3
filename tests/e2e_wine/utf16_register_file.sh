#!/usr/bin/env bash
# A register file in UTF-16 with a byte-order mark and CR LF, as Notepad saves "Unicode" and
# Windows PowerShell 5.1's Out-File writes: Load and Save refuse it with a box that names the
# encoding, and leave the file, the chip and the caption as they were. Saving over it used to
# add an 8-bit section after the UTF-16 text, which the platform and Notepad never read.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
declare -a other=()
for i in "${!E2E_OFFSETS[@]}"; do
    offset=$((E2E_OFFSETS[i]))
    other[offset]=$(((initial[offset] ^ 0x33) & E2E_MASKS[i]))
done
file=$E2E_DIR/unicode.rgf
{
    printf '\xFF\xFE'
    e2e_register_file_text other | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE
} >"$file"
cp "$file" "$E2E_DIR/unicode.before"
encoding='UTF-16 text (little-endian, with a byte-order mark)'

e2e_open_dialog --device "$page"

# e2e_refused CAPTION: the box CAPTION names the encoding and the file; it is answered.
e2e_refused() {
    local box text
    box=$(e2e_find_window "$1")
    text=$(e2e_probe texts "$1")
    grep -qF -- "$encoding" <<<"$text" && grep -qF -- unicode.rgf <<<"$text" ||
        e2e_fail "the $1 box says: $(tr '\n' '|' <<<"$text")"
    e2e_activate "$box"
    e2e_key Return
    e2e_wait "the $1 box to close" e2e_window_gone_id "$box"
}

e2e_context_menu
e2e_key l
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$(e2e_dialog_path "$file")"
e2e_key Return
e2e_refused "Load Registers"
e2e_expect_page "$page" initial
[[ $(e2e_dialog_caption) == "$E2E_TITLE" ]] ||
    e2e_fail "the refused load changed the caption to \"$(e2e_dialog_caption)\""

e2e_activate "$E2E_WINDOW"
e2e_context_menu
e2e_key v
dialog=$(e2e_find_window "Save As")
e2e_activate "$dialog"
e2e_replace_text "$(e2e_dialog_path "$file")"
e2e_key Return
# The file dialog asks before it names a file that exists.
confirm=$(e2e_new_active_window "$dialog")
e2e_activate "$confirm"
e2e_key y
e2e_refused "Save Registers"
cmp -s "$E2E_DIR/unicode.before" "$file" || e2e_fail "the refused save changed the UTF-16 file"
[[ $(e2e_dialog_caption) == "$E2E_TITLE" ]] ||
    e2e_fail "the refused save changed the caption to \"$(e2e_dialog_caption)\""
e2e_log "ok"
