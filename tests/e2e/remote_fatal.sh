#!/usr/bin/env bash
# A remote chip that cannot be reached at start (only under remote_layer.sh): the dialog ends
# with the fatal box as without a register window, and standard error gives the reason in
# the words of the bench (serve) or of ssh, after the host.
source "$(dirname "$0")/e2e_lib.sh"
[[ -n ${E2E_REMOTE_HOST:-} ]] || e2e_fail "run under tests/e2e/remote_layer.sh"
e2e_begin

e2e_start_tool --device "$E2E_DIR/no-such-device"
e2e_expect_fatal_box
grep -q "^vardex-regtool: $E2E_REMOTE_HOST: $E2E_DIR/no-such-device: " "$E2E_DIR/tool.log" ||
    e2e_fail "standard error does not give the bench's reason: $(cat "$E2E_DIR/tool.log")"

# A program that is not there on the bench: the reason is the bench shell's.
# shellcheck disable=SC2034 # read by the remote layer's e2e_start_tool
E2E_REMOTE_ARGS=(--remote-program "$E2E_DIR/no-such-program")
e2e_start_tool --device "$E2E_DIR/page"
e2e_expect_fatal_box
grep -Eq "^vardex-regtool: $E2E_REMOTE_HOST: .*no-such-program.*(exit status 127)" \
    "$E2E_DIR/tool.log" ||
    e2e_fail "standard error does not give the shell's reason: $(cat "$E2E_DIR/tool.log")"
e2e_log "ok"
