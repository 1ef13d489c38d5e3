# The dialog on a remote chip: the layer that tests/e2e/e2e_lib.sh sources when E2E_PLATFORM
# names this file. The scenarios stay the same: where one opens the dialog on a page with
# --device PAGE, the tool gets --remote HOST:PAGE instead, and vardex-regs serve on "the
# bench" (this machine) maps the page; the caption ends in " @ HOST".
#
# Needs: E2E_REGS (vardex-regs) and E2E_REMOTE: "local" has tests/support/local_ssh.sh stand
# in for ssh; "ssh" starts a throw-away OpenSSH server (tests/support/ssh_server.sh) and skips
# the scenario (77) when it cannot.
# shellcheck shell=bash disable=SC2034

: "${E2E_REGS:?vardex-regs}"
: "${E2E_REMOTE:?local or ssh}"

E2E_SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
E2E_REMOTE_HOST=bench3
E2E_REMOTE_ARGS=()
E2E_TITLE_LOCAL=$E2E_TITLE
E2E_TITLE="$E2E_TITLE @ $E2E_REMOTE_HOST"

eval "e2e_begin_native() $(declare -f e2e_begin | tail -n +2)"
e2e_begin() {
    e2e_begin_native
    mkdir -p "$E2E_DIR/bench-bin"
    # serve leaves its process id beside the page, for the scenarios that end it.
    cat >"$E2E_DIR/bench-bin/vardex-regs" <<EOS
#!/bin/sh
echo \$\$ >"$E2E_DIR/serve.pid"
VARDEX_JOURNAL="$E2E_DIR/bench-journal.jsonl" exec "$E2E_REGS" "\$@"
EOS
    chmod 755 "$E2E_DIR/bench-bin/vardex-regs"
    if [[ $E2E_REMOTE == ssh ]]; then
        local status=0
        "$E2E_SUPPORT/ssh_server.sh" start "$E2E_DIR/sshd" --path "$E2E_DIR/bench-bin" \
            >/dev/null || status=$?
        if ((status == 77)); then
            e2e_log "no OpenSSH server here"
            exit 77
        fi
        ((status == 0)) || e2e_fail "the OpenSSH server did not start"
        # shellcheck disable=SC1091
        source "$E2E_DIR/sshd/env"
        export VARDEX_SSH_COMMAND
        E2E_REMOTE_HOST=$SSH_SERVER_HOST
        E2E_TITLE="$E2E_TITLE_LOCAL @ $E2E_REMOTE_HOST"
    else
        export VARDEX_SSH_COMMAND=$E2E_SUPPORT/local_ssh.sh
        E2E_REMOTE_ARGS=(--remote-program "$E2E_DIR/bench-bin/vardex-regs")
    fi
}

eval "e2e_cleanup_native() $(declare -f e2e_cleanup | tail -n +2)"
e2e_cleanup() {
    local status=$?
    if [[ $E2E_REMOTE == ssh && -n ${E2E_DIR:-} && -d $E2E_DIR/sshd ]]; then
        "$E2E_SUPPORT/ssh_server.sh" stop "$E2E_DIR/sshd" >/dev/null 2>&1 || true
    fi
    # The native clean-up reads the status from $?; errexit must not end this trap first.
    set +e
    (exit "$status")
    e2e_cleanup_native
}

eval "e2e_start_tool_native() $(declare -f e2e_start_tool | tail -n +2)"
e2e_start_tool() {
    local args=()
    while (($#)); do
        if [[ $1 == --device ]]; then
            args+=(--remote "$E2E_REMOTE_HOST:$2" "${E2E_REMOTE_ARGS[@]}")
            shift 2
        else
            args+=("$1")
            shift
        fi
    done
    e2e_start_tool_native "${args[@]}"
}

# Every caption of the remote dialog ends in the host.
e2e_caption_is() {
    [[ $(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null || true) == "$1 @ $E2E_REMOTE_HOST" ]]
}
