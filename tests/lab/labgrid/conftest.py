"""The lab's environment file, written before labgrid's pytest plugin reads LG_ENV."""

import os
import pathlib

import pytest

_HERE = pathlib.Path(__file__).resolve().parent
_MODULE = _HERE.parents[2] / "integrations" / "labgrid" / "vardex_labgrid.py"

_BENCH = """\
  {name}:
    resources:
      {resource}:
{fields}
    drivers:
      VardexRegsDriver: {{}}
"""


def _bench(name, resource, **fields):
    lines = "\n".join(f"        {key}: '{value}'" for key, value in fields.items())
    return _BENCH.format(name=name, resource=resource, fields=lines)


def _write_env():
    lab = pathlib.Path(os.environ["LAB_DIR"])
    hosts = os.environ["LAB_BENCHES"].split()
    text = "targets:\n"
    for number, host in enumerate(hosts, start=1):
        text += _bench(f"bench{number}", "NetworkVardexDevice", host=host,
                       device=os.environ[f"LAB_DEVICE_{number}"])
    # The first bench's page seen from this machine, as a bench's own test host sees it.
    text += _bench("local", "VardexDevice", device=os.environ["LAB_DEVICE_1"])
    text += _bench("down", "NetworkVardexDevice", host=os.environ["LAB_DOWN_HOST"],
                   device=os.environ["LAB_DEVICE_1"])
    # No tools: entry, so the program is vardex-regs on the PATH of each bench (the lab's
    # logging shim) and of this machine.
    text += f"imports:\n  - '{_MODULE}'\n"
    path = lab / "labgrid-env.yaml"
    path.write_text(text)
    os.environ["LG_ENV"] = str(path)


if "LAB_DIR" in os.environ:
    _write_env()


@pytest.fixture(scope="session")
def module_path():
    return _MODULE
