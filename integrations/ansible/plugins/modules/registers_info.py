#!/usr/bin/python
# -*- coding: utf-8 -*-
"""The registers of a Vardex/Vorlan chip and the findings of vardex-regs check, as facts."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: registers_info
short_description: Read a Vardex/Vorlan chip's registers and check its register window
description:
  - Runs C(vardex-regs dump --json) and C(vardex-regs check) on the managed host and
    returns the 61 registers and the findings, also as the fact C(vardex_regs).
  - Writes no register.
version_added: "1.40.0"
options:
  device:
    description:
      - The register window (C(--device)); by default the one C(vardex-regs) finds.
    type: str
  executable:
    description:
      - The path of C(vardex-regs) on the managed host, when it is not on the PATH.
    type: path
attributes:
  check_mode:
    support: full
    details: Reads only, in check mode as otherwise.
"""

EXAMPLES = r"""
- name: The bench's registers
  vardex.regtool.registers_info:
    device: /dev/kavendix
  register: bench

- name: A bench whose register window does not work is named
  ansible.builtin.assert:
    that: ansible_facts.vardex_regs.check.ok
    fail_msg: "{{ ansible_facts.vardex_regs.check.nodes | map(attribute='findings') }}"
"""

RETURN = r"""
registers:
  description: The 61 registers in catalogue order, as C(vardex-regs --json dump) gives
    them (index, offset, label, width, value, description).
  returned: when the register window opens
  type: list
  elements: dict
check:
  description: The document of C(vardex-regs --json check) (each node with its findings,
    level ok, warn or fail), and ok when every check passed.
  returned: always, also when the task fails because the register window does not open
  type: dict
ansible_facts:
  description: vardex_regs, with registers and check as above.
  returned: always
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vardex.regtool.plugins.module_utils.vardex_regs import VardexRegs


def main():
    module = AnsibleModule(
        argument_spec=dict(
            device=dict(type="str"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    regs = VardexRegs(module, module.params["executable"], module.params["device"])

    # check first: it explains a register window that does not open, which dump only
    # refuses.
    check = regs.run(["check"], ok=(0, 1))
    check["ok"] = check["status"] == 0
    dump = regs.run(["dump"], ok=(0, 3))
    if dump["status"] == 3:
        module.fail_json(msg=dump["error"], rc=3, check=check)

    facts = dict(registers=dump["registers"], check=check)
    module.exit_json(changed=False, ansible_facts=dict(vardex_regs=facts), **facts)


if __name__ == "__main__":
    main()
