#!/usr/bin/env bash
# Inside the lab (lab.sh): run_pytest.sh labgrid|ansible runs that folder's tests with
# Debian's python3, which holds labgrid and pytest (the first python3 on a PATH may not).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skip() {
    echo "run_pytest.sh: SKIP: $*" >&2
    exit 77
}
/usr/bin/python3 -c 'import pytest' 2>/dev/null || skip "no pytest (the Debian package python3-pytest)"
case ${1:-} in
    labgrid)
        /usr/bin/python3 -c 'import labgrid' 2>/dev/null ||
            skip "no labgrid for /usr/bin/python3 (the Debian package python3-labgrid)"
        ;;
    ansible)
        command -v ansible-playbook >/dev/null ||
            skip "no ansible-playbook (the Debian package ansible-core)"
        ;;
    *)
        echo "usage: run_pytest.sh labgrid|ansible" >&2
        exit 2
        ;;
esac
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider -rs "$here/$1"
