#!/usr/bin/env bash
# vardex-regs in a console, as a Windows user runs it from the command prompt: a page file
# named outside the code page shows in check's report as typed. The console decodes bytes in
# its own code page, so the UTF-8 of such a name used to show as other characters.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
: "${E2E_REGS:?vardex-regs.exe}"
e2e_begin

e2e_new_page
name='Seite-Ω試験.bin'
mv "$page" "$E2E_DIR/$name"
shown=$(cd "$E2E_DIR" && wine "$E2E_PROBE" console "$E2E_REGS" --device \
    "$(e2e_dialog_path "$E2E_DIR/$name")" check 2>"$E2E_DIR/probe.log" | tr -d '\r') ||
    e2e_fail "the console probe failed: $(cat "$E2E_DIR/probe.log")"
grep -qx 'status 0' <<<"$shown" || e2e_fail "check in the console: $(tr '\n' '|' <<<"$shown")"
grep -qF -- "$name" <<<"$shown" ||
    e2e_fail "the console does not show the page's name as typed: $(tr '\n' '|' <<<"$shown")"
e2e_log "ok"
