#!/usr/bin/env bash
# vardex-regs beside a running register dialog on the same page file, whose name lies outside
# the ANSI code page: check finds the register window working instead of "another program has
# it open", and a write of the command-line tool shows in the dialog's next refresh.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
: "${E2E_REGS:?vardex-regs.exe}"
e2e_begin

e2e_new_page
mv "$page" "$E2E_DIR/Seite-Ω試験.bin"
page=$E2E_DIR/Seite-Ω試験.bin
e2e_open_dialog --device "$page"

regs() {
    (cd "$E2E_DIR" && wine "$E2E_REGS" --device "$(e2e_dialog_path "$page")" "$@" 2>&1) |
        tr -d '\r'
    return "${PIPESTATUS[0]}"
}

status=0
out=$(regs check) || status=$?
((status == 0)) || e2e_fail "check beside the dialog ended with $status: $(tr '\n' '|' <<<"$out")"
grep -q 'the register window opens' <<<"$out" ||
    e2e_fail "check beside the dialog says: $(tr '\n' '|' <<<"$out")"

# BRIGHT (field 2010) has not the focus, so the refresh shows what the chip holds.
bright_shows() {
    [[ $(e2e_control_text "$(e2e_dialog_caption)" 2010) == "$1" ]]
}
regs write BRIGHT 5a >/dev/null || e2e_fail "write BRIGHT beside the dialog failed"
e2e_wait "the dialog to show the tool's write" bright_shows 5a
e2e_log "ok"
