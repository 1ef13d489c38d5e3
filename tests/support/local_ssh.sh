#!/bin/sh
# Stands in for ssh where a test needs no server: skips ssh's options and the host, and has a
# shell run the words after "--" joined by blanks, as sshd has the user's shell run them on
# the bench. So the quoting of every remote word is tested as the bench would see it.
# LOCAL_SSH_ARGS, when set, names a file that receives the arguments, one a line.
if [ -n "${LOCAL_SSH_ARGS:-}" ]; then
    printf '%s\n' "$@" >"$LOCAL_SSH_ARGS"
fi
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    shift
done
if [ "$#" -eq 0 ]; then
    echo "local_ssh: no -- before the remote command" >&2
    exit 255
fi
shift
exec /bin/sh -c "$*"
