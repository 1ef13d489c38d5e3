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
    otherwise, 127 the program cannot be run, 255 ssh could not reach the host)."""

    status = attr.ib(default=None)

    def __str__(self):
        return self.msg


def _register(reg):
    # A Python int has lost the 0x of its literal, and offsets are the chip's numbers: an
    # int names the register at that offset; a string goes as written (label, index or
    # offset).
    return f"0x{reg:03X}" if isinstance(reg, int) else str(reg)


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
        """The program's JSON document (schema vardex-regs/1) for one command; a status
        outside ok raises with the program's own message."""
        words = [self.tool, "--device", self.resource.device, "--json", *args]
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
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, check=False)
        except OSError as error:
            # As a shell says it, with its status: the program is not there or not runnable.
            raise VardexRegsError(f"cannot run {command[0]}: {error.strerror}",
                                  status=127) from error
        try:
            document = json.loads(done.stdout)
        except ValueError:
            # Bad usage, or ssh's own failure: no document, the message is on stderr.
            document = None
        if done.returncode not in ok or document is None:
            message = (document or {}).get("error") or done.stderr.strip()
            if not message:
                message = f"{TOOL} ended with status {done.returncode}"
            raise VardexRegsError(message, done.stdout.splitlines(),
                                  done.stderr.splitlines(), status=done.returncode)
        return document

    def _to_resource(self, path):
        managed = ManagedFile(os.path.abspath(path), self.resource)
        try:
            managed.sync_to_resource()
        except (subprocess.CalledProcessError, FileNotFoundError) as error:
            if not self._remote() or managed.rpath is None:
                raise
            # labgrid copies with rsync --compress=1, which newer rsync refuses, or finds no
            # rsync: the same file to the same place through labgrid's own connection.
            remote = managed.get_remote_path()
            self.logger.info("rsync failed (%s); copying %s to %s over ssh", error, path, remote)
            with open(managed.local_path, "rb") as source:
                done = subprocess.run(
                    self.resource.command_prefix + [f"cat > {shlex.quote(remote)}"],
                    stdin=source, capture_output=True, text=True, check=False)
            if done.returncode != 0:
                raise VardexRegsError(f"cannot copy {path} to {self.resource.host}: "
                                      f"{done.stderr.strip()}", status=done.returncode)
        return managed.get_remote_path()

    @Driver.check_active
    @step()
    def check(self):
        """Why the register window does or does not work: the program's ``check``
        document, whose ``status`` is 0 when every check passed and 1 for a warning or a
        failure (each in ``nodes[].findings``). Only a program that cannot run raises."""
        return self._run("check", ok=(0, 1))

    @Driver.check_active
    @step()
    def dump(self):
        """The 61 registers: the program's ``dump`` document, whose ``registers`` lists
        them in catalogue order."""
        return self._run("dump")

    @Driver.check_active
    @step(args=["reg"], result=True)
    def read(self, reg):
        """The value of one register as an int: ``reg`` a label, an index or offset as a
        string, or an offset as an int."""
        return int(self._run("read", _register(reg))["register"]["value"], 16)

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
        guarded registers; returns the registers that change (``changes`` of the
        program's document: ``label``, ``offset``, ``from``, ``to``, ``readsBack``). A
        register that reads back otherwise raises (status 4) after the write."""
        args = ["load", self._to_resource(path)]
        if dry_run:
            args.append("--dry-run")
        return self._run(*args)["changes"]

    @Driver.check_active
    @step(args=["path"], result=True)
    def diff(self, path):
        """The registers whose values differ between the register file ``path`` (on this
        machine) and the chip (``differences`` of the program's document: ``from`` the
        file's value, ``to`` the chip's); an empty list when they agree."""
        return self._run("diff", self._to_resource(path), ok=(0, 1))["differences"]

    @Driver.check_active
    @step(args=["last"], result=True)
    def journal(self, last=10):
        """The last ``last`` journal entries of this register window, oldest first."""
        return self._run("journal", "--last", str(int(last)))["entries"]
