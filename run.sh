#!/usr/bin/env bash
# Installs what is missing, builds the release preset and shows the register dialog on the
# simulated chip. Arguments go on to vardex-regtool (see --help).
set -euo pipefail
cd "$(dirname "$0")"

# Checked first, so that a session without a display does not wait for a build it cannot use.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    cat >&2 <<'MSG'
run.sh: no display to show the dialog on: neither DISPLAY nor WAYLAND_DISPLAY is set.
Run it from a desktop session, over "ssh -X", or under a virtual display of your own
(for example: Xvfb :5 & DISPLAY=:5 ./run.sh).
MSG
    exit 1
fi

scripts/bootstrap
cmake --preset release
cmake --build --preset release --target vardex-regtool vardex-chipsim
exec build/release/bin/vardex-regtool --simulate "$@"
