#!/usr/bin/env bash
# Inside the lab (lab.sh): labgrid's pytest plugin over the three benches. Debian's python3
# holds labgrid and pytest; the first python3 on a PATH may not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! /usr/bin/python3 -c 'import labgrid, pytest' 2>/dev/null; then
    echo "run_labgrid.sh: SKIP: no labgrid for /usr/bin/python3 (the Debian package python3-labgrid)" >&2
    exit 77
fi
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider -rs "$here/labgrid"
