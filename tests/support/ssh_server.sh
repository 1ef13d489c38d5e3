#!/usr/bin/env bash
# A throw-away OpenSSH server for a test: its own host key, user key and configuration in a
# folder of the test's, key login only, nothing asked (BatchMode), stopped by the test.
#
#   ssh_server.sh start DIR [--address ADDR] [--port PORT] [--netns NS] [--path PATHDIR]
#                           [--hide HIDDEN]
#   ssh_server.sh stop DIR
#
# start writes into DIR:
#   ssh           a client command for VARDEX_SSH_COMMAND, or for a PATH entry named ssh
#                 (it runs the system's ssh with DIR/ssh_config)
#   ssh_config    a client block for HOST=ADDR: port, user, key, known_hosts, BatchMode
#   known_hosts   the server's host key for ADDR (and [ADDR]:PORT)
#   env           SSH_SERVER_HOST, SSH_SERVER_PORT, SSH_SERVER_USER, VARDEX_SSH_COMMAND, as
#                 shell assignments a test sources or reads
#   sshd.log      the server's own log
# and prints the env lines on stdout. The server listens on ADDR (127.0.0.1 by default, or
# an IPv6 address such as ::1, skipped when the machine has none) at PORT (a free one by
# default), inside network namespace NS when given, and admits only the user running the
# test with the fresh user key. --path puts PATHDIR first on the PATH of commands run
# through it, as a bench with the tool installed has it. --hide covers the folder
# HIDDEN with an empty one for the server and its sessions (root only), so that a test can
# hold files the far side does not share.
#
# Exit status of start: 0 running; 77 (CTest's SKIP_RETURN_CODE in the tests that use it)
# when there is no OpenSSH server here or it cannot start, with the reason on stderr; 2 bad
# usage. A test stops it with a trap: trap 'ssh_server.sh stop "$dir"' EXIT.
set -euo pipefail

readonly kSkip=77

usage() {
    echo "usage: ssh_server.sh start DIR [--address ADDR] [--port PORT] [--netns NS] [--path DIR]" >&2
    echo "                              [--hide HIDDEN]" >&2
    echo "       ssh_server.sh stop DIR" >&2
    exit 2
}

skip() {
    echo "ssh_server.sh: SKIP: $*" >&2
    exit "$kSkip"
}

# A port nothing listens on at the moment; sshd's own bind is the real test, and start tries
# again on another port when that loses a race. An address with a colon is an IPv6 one.
free_port() {
    local address=$1
    "${netns_prefix[@]}" /usr/bin/python3 -c '
import socket, sys
family = socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET
s = socket.socket(family)
s.bind((sys.argv[1], 0))
print(s.getsockname()[1])
' "$address"
}

# Bounded wait for the server to answer with its own banner.
wait_for_banner() {
    local address=$1 port=$2 pid=$3
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || return 1
        if "${netns_prefix[@]}" /usr/bin/python3 -c '
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=1)
sys.exit(0 if s.recv(4).startswith(b"SSH-") else 1)
' "$address" "$port" 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

start() {
    local dir=$1
    shift
    local address=127.0.0.1 port="" netns="" path_dir="" hide_dir=""
    while [[ $# -gt 0 ]]; do
        case $1 in
            --address) address=${2:?}; shift 2 ;;
            --port) port=${2:?}; shift 2 ;;
            --netns) netns=${2:?}; shift 2 ;;
            --path) path_dir=${2:?}; shift 2 ;;
            --hide) hide_dir=${2:?}; shift 2 ;;
            *) usage ;;
        esac
    done
    netns_prefix=()
    if [[ -n $netns ]]; then
        netns_prefix=(ip netns exec "$netns")
    fi

    local sshd
    sshd=$(command -v sshd || true)
    [[ -n $sshd ]] || sshd=/usr/sbin/sshd
    [[ -x $sshd ]] || skip "no OpenSSH server (the Debian package openssh-server)"
    command -v ssh-keygen >/dev/null || skip "no ssh-keygen (the Debian package openssh-client)"
    command -v ssh >/dev/null || skip "no ssh client (the Debian package openssh-client)"
    [[ -x /usr/bin/python3 ]] || skip "no /usr/bin/python3 to find a free port"
    # An IPv6 address (::1) needs IPv6 on the machine: a kernel or container without it
    # has no such address to bind.
    if [[ $address == *:* ]] && ! "${netns_prefix[@]}" /usr/bin/python3 -c '
import socket, sys
socket.socket(socket.AF_INET6).bind((sys.argv[1], 0))
' "$address" 2>/dev/null; then
        skip "no IPv6 address $address here (IPv6 off, or no loopback for it)"
    fi
    if [[ -n $hide_dir ]]; then
        [[ $(id -u) -eq 0 ]] || skip "--hide needs root for a mount namespace"
        [[ -d $hide_dir ]] || usage
    fi

    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 700 "$dir"
    local user
    user=$(id -un)

    # sshd as root drops privileges into this empty folder; Debian makes it at boot, a
    # container may not have it.
    if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then
        mkdir -p /run/sshd
        chmod 755 /run/sshd
    fi

    rm -f "$dir/host_key" "$dir/host_key.pub" "$dir/id_ed25519" "$dir/id_ed25519.pub"
    ssh-keygen -q -t ed25519 -N '' -C "vardex-test-host" -f "$dir/host_key" </dev/null
    ssh-keygen -q -t ed25519 -N '' -C "vardex-test-user" -f "$dir/id_ed25519" </dev/null
    cp "$dir/id_ed25519.pub" "$dir/authorized_keys"
    chmod 600 "$dir/authorized_keys"

    local attempt pid=""
    for ((attempt = 0; attempt < 5; attempt++)); do
        local this_port=$port
        [[ -n $this_port ]] || this_port=$(free_port "$address") ||
            skip "cannot find a free port on $address"
        {
            echo "Port $this_port"
            echo "ListenAddress $address"
            echo "HostKey $dir/host_key"
            echo "PidFile $dir/sshd.pid"
            echo "AuthorizedKeysFile $dir/authorized_keys"
            echo "AuthenticationMethods publickey"
            echo "PubkeyAuthentication yes"
            echo "PasswordAuthentication no"
            echo "KbdInteractiveAuthentication no"
            echo "UsePAM no"
            echo "PermitRootLogin prohibit-password"
            echo "AllowUsers $user"
            # The test's folder may sit under a world-writable one such as /tmp.
            echo "StrictModes no"
            echo "X11Forwarding no"
            echo "AllowTcpForwarding no"
            echo "AllowAgentForwarding no"
            echo "PermitTunnel no"
            echo "PermitUserEnvironment no"
            echo "PrintMotd no"
            echo "PrintLastLog no"
            echo "UseDNS no"
            # scp speaks SFTP.
            echo "Subsystem sftp internal-sftp"
            echo "MaxStartups 64:30:128"
            echo "MaxSessions 64"
            echo "LogLevel VERBOSE"
            if [[ -n $path_dir ]]; then
                echo "SetEnv PATH=$path_dir:/usr/local/bin:/usr/bin:/bin"
            fi
        } >"$dir/sshd_config"

        "$sshd" -t -f "$dir/sshd_config" 2>"$dir/sshd.log" ||
            skip "sshd refuses its test configuration: $(tail -n 3 "$dir/sshd.log")"
        rm -f "$dir/sshd.pid"
        # -D keeps it in the foreground of its own background job, so the pid is the
        # server's; -E keeps its log out of the system log.
        if [[ -n $hide_dir ]]; then
            # A mount namespace of the server's own, where an empty tmpfs covers hide_dir.
            "${netns_prefix[@]}" unshare -m --propagation private sh -c \
                'mount -t tmpfs vardex-hidden "$1" && exec "$2" -D -f "$3" -E "$4"' \
                sh "$hide_dir" "$sshd" "$dir/sshd_config" "$dir/sshd.log" \
                </dev/null >/dev/null 2>>"$dir/sshd.log" &
        else
            "${netns_prefix[@]}" "$sshd" -D -f "$dir/sshd_config" -E "$dir/sshd.log" \
                </dev/null >/dev/null 2>&1 &
        fi
        pid=$!
        echo "$pid" >"$dir/server.pid"
        if wait_for_banner "$address" "$this_port" "$pid"; then
            port=$this_port
            break
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -f "$dir/server.pid"
        pid=""
        # A port given by the caller is not ours to change.
        [[ -z $port ]] || break
    done
    [[ -n $pid ]] || skip "sshd did not start on $address: $(tail -n 3 "$dir/sshd.log" 2>/dev/null)"

    local host_entry=$address
    [[ $port == 22 ]] || host_entry="[$address]:$port"
    echo "$host_entry $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"

    {
        echo "Host $address"
        echo "    Port $port"
        echo "    User $user"
        echo "    IdentityFile $dir/id_ed25519"
        echo "    IdentitiesOnly yes"
        echo "    UserKnownHostsFile $dir/known_hosts"
        echo "    GlobalKnownHostsFile /dev/null"
        echo "    StrictHostKeyChecking yes"
        echo "    BatchMode yes"
        echo "    PasswordAuthentication no"
        echo "    ConnectTimeout 10"
        echo "    LogLevel ERROR"
    } >"$dir/ssh_config"

    {
        echo "#!/bin/sh"
        echo "# The system's ssh with the test server's client configuration."
        echo "exec ssh -F '$dir/ssh_config' \"\$@\""
    } >"$dir/ssh"
    chmod 755 "$dir/ssh"

    {
        echo "SSH_SERVER_HOST=$address"
        echo "SSH_SERVER_PORT=$port"
        echo "SSH_SERVER_USER=$user"
        echo "VARDEX_SSH_COMMAND=$dir/ssh"
    } >"$dir/env"
    cat "$dir/env"
}

# The server is no child of the caller's shell once start has returned, and whoever adopts
# it may be slow to reap it: an ended server that is still a zombie counts as stopped.
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

stop() {
    local dir=$1
    [[ -f $dir/server.pid ]] || return 0
    local pid
    pid=$(cat "$dir/server.pid")
    # The sessions first (each a child of the listener), so none outlives the server.
    pkill -TERM -P "$pid" 2>/dev/null || true
    if kill "$pid" 2>/dev/null; then
        local i
        for ((i = 0; i < 100; i++)); do
            running "$pid" || break
            sleep 0.05
        done
        running "$pid" && kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$dir/server.pid"
}

[[ $# -ge 2 ]] || usage
case $1 in
    start) shift; start "$@" ;;
    stop) stop "$2" ;;
    *) usage ;;
esac
