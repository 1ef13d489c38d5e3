"""The Vardex/Vorlan registers of a bench as labgrid resources and a driver.

labgrid loads this module through the ``imports:`` key of an environment file. The driver
is a thin wrapper of ``vardex-regs``: every method runs the program, on this machine for a
``VardexDevice`` and on the resource's host over labgrid's ssh connection for a
``NetworkVardexDevice``, and returns what the program printed. All register logic stays in
the program.
"""

import json
import logging
import os
import re
import shlex
import subprocess
import tempfile

import attr

from labgrid.driver.common import Driver
from labgrid.driver.exception import ExecutionError
from labgrid.factory import target_factory
from labgrid.resource.common import NetworkResource, Resource
from labgrid.step import step
from labgrid.util.managedfile import ManagedFile
from labgrid.util.ssh import sshmanager

__all__ = ["VardexDevice", "NetworkVardexDevice", "VardexRegsDriver", "VardexRegsError"]

TOOL = "vardex-regs"


@target_factory.reg_resource
@attr.s(eq=False)
class VardexDevice(Resource):
    """A register window on this machine: a device node, a PCI resource file or a page
    file, as ``vardex-regs --device`` takes it."""

    device = attr.ib(validator=attr.validators.instance_of(str))


@target_factory.reg_resource
@attr.s(eq=False)
class NetworkVardexDevice(NetworkResource):
    """A register window on ``host``, reached over ssh."""

    device = attr.ib(validator=attr.validators.instance_of(str))


@attr.s(eq=False)
class VardexRegsError(ExecutionError):
    """vardex-regs ended with a status that means failure; ``msg`` is its own message and
    ``status`` its exit status (2 bad input, 3 no register window, 4 a register reads back
    otherwise, 255 ssh could not reach the host)."""

    status = attr.ib(default=None)

    def __str__(self):
        return self.msg


# One changed or differing register, as `load` and `diff` print it:
#   10  0x028  BRIGHT      40 -> 80[, reads back 00]
_CHANGE = re.compile(
    r"^\s*(?P<index>\d+)\s+(?P<offset>0x[0-9A-Fa-f]+)\s+(?P<label>.+?)\s+"
    r"(?P<old>[0-9A-Fa-f]+) -> (?P<new>[0-9A-Fa-f]+)(?:, reads back (?P<back>[0-9A-Fa-f]+))?$"
)
# One finding of `check`:   OK    node       a page file of 4 KiB
_FINDING = re.compile(r"^\s+(?P<level>OK|WARN|FAIL)\s+(?P<check>\S+)\s+(?P<text>.*)$")


def _register(reg):
    # A Python int has lost the 0x of its literal, and offsets are the chip's numbers: an
    # int names the register at that offset; a string goes as written (label, index or
    # offset).
    return f"0x{reg:03X}" if isinstance(reg, int) else str(reg)


def _changes(text, first, second):
    rows = []
    for line in text.splitlines():
        match = _CHANGE.match(line)
        if not match:
            continue
        row = {
            "index": int(match["index"]),
            "offset": int(match["offset"], 16),
            "label": match["label"],
            first: int(match["old"], 16),
            second: int(match["new"], 16),
        }
        if match["back"] is not None:
            row["reads_back"] = int(match["back"], 16)
        rows.append(row)
    return rows


@target_factory.reg_driver
@attr.s(eq=False)
class VardexRegsDriver(Driver):
    """Runs ``vardex-regs`` on the bound register window. The program is the environment's
    ``tools: vardex-regs:`` entry, or ``vardex-regs`` on the PATH of the machine that holds
    the window."""

    bindings = {"resource": {VardexDevice, NetworkVardexDevice}}

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self.logger = logging.getLogger(f"{self}")
        tool = None
        if self.target.env:
            tool = self.target.env.config.get_tool(TOOL)
        self.tool = tool or TOOL

    def on_activate(self):
        pass

    def on_deactivate(self):
        pass

    def _remote(self):
        return isinstance(self.resource, NetworkResource)

    def _run(self, *args, ok=(0,)):
        words = [self.tool, "--device", self.resource.device, *args]
        if self._remote():
            try:
                prefix = self.resource.command_prefix
            except ExecutionError as error:
                raise VardexRegsError(f"cannot reach {self.resource.host} over ssh: "
                                      f"{error.msg}", status=255) from error
            # ssh hands the words to the remote shell as one line: each is quoted, so a
            # blank or a ; in a path stays part of that path.
            command = prefix + [shlex.join(words)]
        else:
            command = words
        self.logger.debug("running %s", command)
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, check=False)
        if done.returncode not in ok:
            message = done.stderr.strip() or done.stdout.strip()
            if not message:
                message = f"{TOOL} ended with status {done.returncode}"
            raise VardexRegsError(message, done.stdout.splitlines(),
                                  done.stderr.splitlines(), status=done.returncode)
        return done

    def _to_resource(self, path):
        managed = ManagedFile(os.path.abspath(path), self.resource)
        managed.sync_to_resource()
        return managed.get_remote_path()

    @Driver.check_active
    @step(result=True)
    def check(self):
        """Why the register window does or does not work: ``{"ok": bool, "status": int,
        "findings": [{"level", "check", "text"}], "text": str}``. Warnings and failures
        are findings (status 1), not an exception; no window at all raises."""
        done = self._run("check", ok=(0, 1))
        findings = [m.groupdict() for m in map(_FINDING.match, done.stdout.splitlines()) if m]
        return {"ok": done.returncode == 0, "status": done.returncode,
                "findings": findings, "text": done.stdout}

    @Driver.check_active
    @step()
    def dump(self):
        """The 61 registers as the program's JSON gives them, as a dict whose
        ``registers`` is the list of registers in catalogue order."""
        data = json.loads(self._run("dump", "--json").stdout)
        return data if isinstance(data, dict) else {"registers": data}

    @Driver.check_active
    @step(args=["reg"], result=True)
    def read(self, reg):
        """The value of one register as an int: ``reg`` a label, an index or offset as a
        string, or an offset as an int."""
        return int(self._run("read", _register(reg)).stdout.split()[0], 16)

    @Driver.check_active
    @step(args=["reg", "value", "force"])
    def write(self, reg, value, force=False):
        """Writes one register; ``value`` an int or a hexadecimal string. The guarded
        registers (SRESET, MASK, S ADR) need ``force=True``."""
        text = f"{value:x}" if isinstance(value, int) else str(value)
        args = ["write", _register(reg), text]
        if force:
            args.append("--force")
        self._run(*args)

    @Driver.check_active
    @step(args=["path"])
    def save(self, path):
        """Saves the live values into the register file ``path`` on this machine."""
        path = os.path.abspath(path)
        if not self._remote():
            self._run("save", path)
            return
        conn = sshmanager.open(self.resource.host)
        folder = conn.run_check("mktemp -d")[0].strip()
        remote = f"{folder}/{os.path.basename(path)}"
        try:
            self._run("save", remote)
            # Fetched beside the target and renamed, so a failed copy leaves the old file.
            fd, partial = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".vardex-")
            os.close(fd)
            try:
                conn.get_file(remote, partial)
                os.replace(partial, path)
            finally:
                if os.path.exists(partial):
                    os.unlink(partial)
        finally:
            conn.run(f"rm -rf {shlex.quote(folder)}")

    @Driver.check_active
    @step(args=["path", "dry_run"], result=True)
    def load(self, path, dry_run=False):
        """Writes the register file ``path`` (on this machine) to the chip, all but the
        guarded registers; returns the registers that change, ``{"index", "offset",
        "label", "old", "new"}`` and ``reads_back`` where the chip holds another value.
        A register that reads back otherwise raises (status 4) after the write."""
        args = ["load", self._to_resource(path)]
        if dry_run:
            args.append("--dry-run")
        return _changes(self._run(*args).stdout, "old", "new")

    @Driver.check_active
    @step(args=["path"], result=True)
    def diff(self, path):
        """The registers whose values differ between the register file ``path`` (on this
        machine) and the chip: ``{"index", "offset", "label", "file", "chip"}``; an empty
        list when they agree."""
        done = self._run("diff", self._to_resource(path), ok=(0, 1))
        return _changes(done.stdout, "file", "chip")

    @Driver.check_active
    @step(args=["last"], result=True)
    def journal(self, last=10):
        """The last ``last`` journal entries of this register window, as the program's
        JSON gives them."""
        data = json.loads(self._run("journal", "--last", str(int(last)), "--json").stdout)
        if isinstance(data, dict) and "entries" in data:
            return data["entries"]
        return data
