#!/usr/bin/env bash
# Load Registers, through the system-menu stand-in and Qt's file dialog, puts a register
# file's values into the fields and into the chip, except the software reset, interrupt mask
# and RISC program start registers, which keep moving by themselves (e2e-register-watch) so
# that any store to them shows. The caption names the file.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
declare -a loaded=()
# The file's values differ from the page's in every register, within the register's width.
for i in "${!E2E_OFFSETS[@]}"; do
    offset=$((E2E_OFFSETS[i]))
    loaded[offset]=$(((initial[offset] ^ 0x5C) & E2E_MASKS[i]))
done
{
    # Another program's section before ours is ignored.
    printf '[Bench]\nOperator=someone\n\n'
    e2e_register_file_text loaded
} >"$E2E_DIR/load.rgf"

e2e_start_watch "$page" "${E2E_EXCLUDED[@]}"
e2e_open_dialog --device "$page"

e2e_context_menu
e2e_key l
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$(e2e_dialog_path "$E2E_DIR/load.rgf")"
e2e_key Return

e2e_wait "the caption to name the file" e2e_caption_is "File: load.rgf"
e2e_wait "the loaded values to reach the chip" e2e_register_is "$page" 0x028 $((loaded[0x028]))
e2e_expect_page "$page" loaded "${E2E_EXCLUDED[@]}"
writes=$(e2e_watched_writes)
[[ -z $writes ]] || e2e_fail "the load wrote excluded registers: $(tr '\n' ';' <<<"$writes")"

# The focus is back on DSTATUS, which the refresh leaves alone: its text is the load's.
e2e_activate "$E2E_WINDOW"
text=$(e2e_field_text)
want=$(printf '%02x' $((loaded[0x000])))
[[ $text == "$want" ]] || e2e_fail "DSTATUS shows \"$text\" after the load, expected $want"
e2e_focus_control 2010
text=$(e2e_field_text)
want=$(printf '%02x' $((loaded[0x028])))
[[ $text == "$want" ]] || e2e_fail "BRIGHT shows \"$text\" after the load, expected $want"
e2e_log "ok"
