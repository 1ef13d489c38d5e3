# -*- coding: utf-8 -*-
"""Running vardex-regs on the managed host for the collection's modules. Ansible sends this
file along with each module; the host needs nothing of ours but vardex-regs itself."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import re

TOOL = "vardex-regs"

# One changed or differing register, as `load` and `diff` print it:
#   10  0x028  BRIGHT      40 -> 80[, reads back 00]
_CHANGE = re.compile(
    r"^\s*(?P<index>\d+)\s+(?P<offset>0x[0-9A-Fa-f]+)\s+(?P<label>.+?)\s+"
    r"(?P<old>[0-9A-Fa-f]+) -> (?P<new>[0-9A-Fa-f]+)(?:, reads back (?P<back>[0-9A-Fa-f]+))?$"
)
# One finding of `check`:   OK    node       a page file of 4 KiB
_FINDING = re.compile(r"^\s+(?P<level>OK|WARN|FAIL)\s+(?P<check>\S+)\s+(?P<text>.*)$")


class VardexRegs(object):
    """vardex-regs for one register window of the managed host."""

    def __init__(self, module, executable=None, device=None):
        self.module = module
        self.program = executable or module.get_bin_path(TOOL, required=True)
        self.device = device

    def run(self, args, ok=(0,)):
        """Runs the program; a status outside ok fails the task with its own message."""
        command = [self.program]
        if self.device:
            command += ["--device", self.device]
        command += list(args)
        rc, out, err = self.module.run_command(command)
        if rc not in ok:
            message = err.strip() or out.strip() or "%s ended with status %d" % (TOOL, rc)
            self.module.fail_json(msg=message, rc=rc, cmd=command, stdout=out, stderr=err)
        return rc, out, err


def changes(text, first="old", second="new"):
    """The register lines of `load` or `diff` output as dicts."""
    rows = []
    for line in text.splitlines():
        match = _CHANGE.match(line)
        if not match:
            continue
        row = {
            "index": int(match.group("index")),
            "offset": int(match.group("offset"), 16),
            "label": match.group("label"),
            first: match.group("old"),
            second: match.group("new"),
        }
        if match.group("back") is not None:
            row["reads_back"] = match.group("back")
        rows.append(row)
    return rows


def findings(text):
    """The findings of `check` as dicts."""
    return [match.groupdict() for match in map(_FINDING.match, text.splitlines()) if match]


def name(row):
    """How a register is named in reports: label and offset, as the odd-field registers
    share their labels with the even ones."""
    return "%s (0x%03X)" % (row["label"], row["offset"])
