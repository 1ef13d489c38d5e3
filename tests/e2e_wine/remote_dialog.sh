#!/usr/bin/env bash
# The Windows dialog on a remote chip: vardex-regtool.exe --remote with a Windows program
# standing in for ssh.exe (unit_remote_link.exe fake-ssh, which serves the page it is named),
# since Wine has no ssh.exe. The caption names the host, and a value typed into BRIGHT and
# left reaches the page through the link.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
: "${E2E_SSH_STANDIN:?unit_remote_link.exe}"
e2e_begin

page=$E2E_DIR/page
e2e_start_chipsim "$page"
VARDEX_SSH_COMMAND="$(e2e_dialog_path "$E2E_SSH_STANDIN") fake-ssh"
export VARDEX_SSH_COMMAND
E2E_TITLE="$E2E_TITLE @ bench3"
e2e_open_dialog --no-journal --remote "bench3:$page"

e2e_focus_control 2010
e2e_replace_text 5a
e2e_key Tab
e2e_wait "BRIGHT to reach the chip over the link" e2e_register_is "$page" 0x028 0x5a
e2e_log "ok"
