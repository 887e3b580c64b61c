#!/usr/bin/python
# Copyright (c) 2026 the Tavrel developers; the terms of LICENSE at the top of
# the Tavrel tree apply.

from __future__ import annotations

DOCUMENTATION = r"""
---
module: reader_info
short_description: The ports, and the version and settings of Q350 card readers, as facts
description:
  - Lists the serial ports and the Q350 readers on USB-HID of the managed host
    (C(tavrelctl ports)), and for each reader named in I(port) its hardware and
    firmware version (C(tavrelctl version)) and its settings record
    (C(tavrelctl read --json)), by the field names of settings files.
  - Reads only; nothing is written to any reader. A reader that cannot be read
    fails the task, naming it and why.
  - A reader named twice, as a link and its target, is read once, and each of
    its names gets its facts.
version_added: "1.4.0"
author:
  - Tavrel developers
options:
  port:
    description:
      - The readers to read, as C(tavrelctl) names them (see
        M(tavrel.q350.reader_settings)). Without it only the ports are listed;
        no port is opened.
    type: list
    elements: str
    default: []
attributes:
  check_mode:
    support: full
    description: Runs as it does otherwise; it writes nothing in any case.
  diff_mode:
    support: none
  facts:
    support: full
seealso:
  - module: tavrel.q350.reader_settings
extends_documentation_fragment:
  - tavrel.q350.tavrelctl
"""

EXAMPLES = r"""
- name: What readers the till has, and what they hold
  tavrel.q350.reader_info:
    port: [ttyUSB0, USB-HID]

- name: Find the tills whose reader has no suffix
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} still runs old settings"
  when: q350_readers['ttyUSB0'].record.Suffix == ""
"""

RETURN = r"""
ansible_facts:
  description: Facts about the readers.
  returned: always
  type: dict
  contains:
    q350_ports:
      description:
        - Every serial port and every Q350 reader on USB-HID, as C(tavrelctl ports) lists them.
        - With no usable Q350 reader on USB-HID the list holds no entry for USB-HID.
      type: list
      elements: dict
      sample: [{"name": "ttyUSB0", "description": "FT232R USB UART", "access": true, "access_problem": ""}]
    q350_readers:
      description: For each reader named in I(port), its C(version) (C(hardware), C(firmware)) and its C(record).
      type: dict
      sample: {"ttyUSB0": {"version": {"hardware": "Q350-HW-R2", "firmware": "Q350 FW 1.4.0"},
               "record": {"TrackOrder": "Track 1/2/3", "Suffix": "\\x0D"}}}
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.tavrel.q350.plugins.module_utils.tavrelctl import (
    TAVRELCTL_OPTION,
    error_lines,
    json_lines,
    port_arguments,
    printed_name,
    run,
)

NO_ACCESS = "no access: "
# The line by which tavrelctl ports says why no Q350 reader on USB-HID is
# usable: it names no port.
NO_HID_READER = "USB-HID\tno usable Q350 reader: "


def listed_ports(module):
    rc, out, err = run(module, ["ports"])
    if rc != 0:
        module.fail_json(msg="; ".join(error_lines(err)) or "tavrelctl ports failed with status %d" % rc)
    ports = []
    for line in out.splitlines():
        if line.startswith(NO_HID_READER):
            continue
        columns = line.split("\t")
        if len(columns) < 2:
            continue
        problem = columns[2][len(NO_ACCESS):] if len(columns) > 2 and columns[2].startswith(NO_ACCESS) else ""
        ports.append(dict(name=columns[0], description=columns[1], access=not problem, access_problem=problem))
    return ports


def failures_of(command, rc, err):
    """What went wrong in a run of tavrelctl. Its exit status says whether
    anything did: with 0, its lines on standard error are notes (such as a
    reader named twice), not failures."""
    if rc == 0:
        return []
    return error_lines(err) or ["tavrelctl %s failed with status %d" % (command, rc)]


def same_readers(names, err):
    """Each name that tavrelctl found to be a reader named before it under
    another name (a link and its target), with that earlier name: tavrelctl
    uses the reader once, under the first of its names, and notes the others."""
    notes = set(error_lines(err))
    return {later: earlier for at, earlier in enumerate(names) for later in names[at + 1:]
            if "%s and %s are one reader named twice; it is used once"
            % (printed_name(earlier), printed_name(later)) in notes}


def versions(module, names):
    """Each reader's version from the lines "NAME: Hardware: H : Firmware: F"."""
    rc, out, err = run(module, ["version"] + port_arguments(names))
    found = {}
    for line in out.splitlines():
        for name in names:
            head = printed_name(name) + ": Hardware: "
            if line.startswith(head):
                hardware, _, firmware = line[len(head):].partition(" : Firmware: ")
                found[name] = dict(hardware=hardware, firmware=firmware)
    return found, failures_of("version", rc, err)


def main():
    module = AnsibleModule(
        argument_spec=dict(port=dict(type="list", elements="str", default=[]), tavrelctl=TAVRELCTL_OPTION),
        supports_check_mode=True,
    )
    names = module.params["port"]
    facts = dict(q350_ports=listed_ports(module), q350_readers={})
    failures = []
    if names:
        found, failures = versions(module, names)
        rc, out, err = run(module, ["read", "--json"] + port_arguments(names))
        failures += failures_of("read", rc, err)
        printed = {line["reader"]: line["record"] for line in json_lines(module, out)}
        records = {name: printed[printed_name(name)] for name in names if printed_name(name) in printed}
        same = same_readers(names, err)
        for name in names:
            reader = same.get(name, name)
            if reader in found and reader in records:
                facts["q350_readers"][name] = dict(version=found[reader], record=records[reader])
    if failures:
        module.fail_json(msg="; ".join(failures), ansible_facts=facts)
    module.exit_json(changed=False, ansible_facts=facts)


if __name__ == "__main__":
    main()
