#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Brings a chip's registers to a register file's values through vardex-regs."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: registers
short_description: Bring a Vardex/Vorlan chip to the values of a register file
description:
  - Compares the chip with the register file I(src) (C(vardex-regs diff) and
    C(vardex-regs load --dry-run)) and, where they differ, writes the file's values with
    C(vardex-regs load). A chip that already holds them is not written to at all.
  - SRESET, MASK and S ADR, which the register panel guards, are written only with
    I(force); without it they are reported as warnings when they differ.
  - All register logic is that of C(vardex-regs) on the managed host.
version_added: "1.40.0"
options:
  src:
    description:
      - The register file, on the managed host (copy it there first, for example with
        M(ansible.builtin.copy)).
    type: path
    required: true
  device:
    description:
      - The register window (C(--device)); by default the one C(vardex-regs) finds.
    type: str
  force:
    description:
      - Also write SRESET, MASK and S ADR where they differ from the file, each with
        C(vardex-regs write --force), before the other registers. A software reset
        restores the chip's power-on values, which the file's values then replace.
    type: bool
    default: false
  executable:
    description:
      - The path of C(vardex-regs) on the managed host, when it is not on the PATH.
    type: path
attributes:
  check_mode:
    support: full
    details: Reports the registers that would change; writes nothing.
  diff_mode:
    support: full
    details: One line per register that changes, its value before and after.
notes:
  - The task fails with the program's own message when the file or the register window
    cannot be used, and when a register holds another value than the one written (a
    register the chip sets itself, or a read-only one).
"""

EXAMPLES = r"""
- name: The bench's registers as the lab keeps them
  vardex.regtool.registers:
    src: /etc/vardex/bench.rgf
    device: /dev/kavendix

- name: Including the interrupt mask
  vardex.regtool.registers:
    src: /etc/vardex/bench.rgf
    force: true
    executable: /opt/vardex/bin/vardex-regs
"""

RETURN = r"""
changes:
  description: The registers that change (in check mode, would change), in the order
    written, as C(vardex-regs --json load) gives them; C(from) is the chip's value, C(to)
    the file's.
  returned: always
  type: list
  elements: dict
  sample: [{"index": 10, "offset": "0x028", "label": "BRIGHT", "width": 8, "from": "80",
            "to": "40", "readsBack": null, "description": "Decoder Brightness"}]
guarded:
  description: Guarded registers that differ from the file and were not written (no
    force), in the same form.
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vardex.regtool.plugins.module_utils.vardex_regs import (
    VardexRegs, name)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="path", required=True),
            device=dict(type="str"),
            force=dict(type="bool", default=False),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    src = module.params["src"]
    regs = VardexRegs(module, module.params["executable"], module.params["device"])

    # What a load would write and change, and every register that differs: the guarded
    # ones are those that differ but that a load leaves alone.
    planned = regs.run(["load", src, "--dry-run"])["changes"]
    differing = regs.run(["diff", src], ok=(0, 1))["differences"]
    loaded = set(row["offset"] for row in planned)
    # diff names the file's value first: from the file, to the chip.
    guarded = [dict(row, **{"from": row["to"], "to": row["from"]})
               for row in differing if row["offset"] not in loaded]

    forced = guarded if module.params["force"] else []
    held = [] if module.params["force"] else guarded
    for row in held:
        module.warn("%s holds %s and %s has %s; it is guarded and written only with force"
                    % (name(row), row["from"], src, row["to"]))

    # "guarded", not "skipped": Ansible takes a result's skipped as the task's own.
    result = dict(changed=bool(planned or forced), changes=forced + planned, guarded=held)
    if module._diff:
        result["diff"] = dict(
            before_header="%s (chip)" % (module.params["device"] or "register window"),
            after_header=src,
            before="".join("%s: %s\n" % (name(row), row["from"]) for row in forced + planned),
            after="".join("%s: %s\n" % (name(row), row["to"]) for row in forced + planned),
        )
    if not result["changed"] or module.check_mode:
        module.exit_json(**result)

    for row in sorted(forced, key=lambda row: int(row["offset"], 16)):
        regs.run(["write", row["offset"], row["to"], "--force"])
    # A load after a forced write too: a software reset undoes what the file set.
    done = regs.run(["load", src], ok=(0, 4))
    result["changes"] = forced + done["changes"]
    if done["status"] == 4:
        module.fail_json(msg=done.get("error") or "a register reads back otherwise", rc=4,
                         **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
