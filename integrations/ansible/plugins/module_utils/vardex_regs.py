# -*- coding: utf-8 -*-
"""Running vardex-regs on the managed host for the collection's modules. Ansible sends this
file along with each module; the host needs nothing of ours but vardex-regs itself."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

TOOL = "vardex-regs"


class VardexRegs(object):
    """vardex-regs for one register window of the managed host."""

    def __init__(self, module, executable=None, device=None):
        self.module = module
        self.program = executable or module.get_bin_path(TOOL, required=True)
        self.device = device

    def run(self, args, ok=(0,)):
        """The program's JSON document (schema vardex-regs/1) for one command; a status
        outside ok fails the task with the program's own message."""
        command = [self.program]
        if self.device:
            command += ["--device", self.device]
        command += ["--json"] + list(args)
        rc, out, err = self.module.run_command(command)
        try:
            document = json.loads(out)
        except ValueError:
            # Bad usage: no document, the message is on stderr.
            document = None
        if rc not in ok or document is None:
            message = (document or {}).get("error") or err.strip() or (
                "%s ended with status %d" % (TOOL, rc))
            self.module.fail_json(msg=message, rc=rc, cmd=command, stderr=err)
        return document


def name(row):
    """How a register is named in reports: label and offset, as the odd-field registers
    share their labels with the even ones."""
    return "%s (%s)" % (row["label"], row["offset"])
