#!/usr/bin/python
# Copyright (c) 2026 the Tavrel developers; the terms of LICENSE at the top of
# the Tavrel tree apply.

from __future__ import annotations

DOCUMENTATION = r"""
---
module: reader_settings
short_description: Bring Q350 card readers to the settings given
description:
  - Reads the settings of each Q350 card reader named in I(port) on the managed
    host, works out the wanted settings, and writes and verifies them only when
    they differ from what the reader holds.
  - I(settings) may name only some fields; the reader keeps the others as it
    holds them. A file given as I(src) may hold a whole record.
  - Runs C(tavrelctl apply --json) on the managed host, which reads, checks and
    writes the record; the module only passes on what tavrelctl reports.
  - Readers named together are set up at the same time. One that fails does
    not stop the others, but the task fails, naming every reader that failed
    and why.
version_added: "1.4.0"
author:
  - Tavrel developers
options:
  port:
    description:
      - The reader, or a list of readers, as C(tavrelctl) names them.
      - A serial port by name (C(ttyUSB0)) or path (C(/dev/ttyUSB0), or a
        symbolic link to a serial device), C(USB-HID) for the first Q350 reader
        on USB-HID, or C(USB-HID:/dev/hidrawN) for that one, as
        C(tavrelctl ports) lists them.
    type: list
    elements: str
    required: true
  settings:
    description:
      - The settings by field name, each with the value that C(tavrelctl show --json) prints for it
        - a word, C(true) or C(false), a number, a text, or C(null) where the field takes one.
      - Fields left out keep the values the reader holds.
      - 'A text is written as C(show --json) prints it - C(\xHH) for a control or non-ASCII byte, and two
        backslashes for one. In YAML, within double quotes, that backslash is doubled again
        (C(Suffix: "\\x0D") for a carriage return).'
      - A field or value that tavrelctl does not take fails the task with its
        message, and nothing is written to any reader.
    type: dict
  src:
    description:
      - A settings file on the managed host instead of I(settings) - a C(.cfg)
        configuration file (the 124 bytes of a whole record) or JSON settings
        naming some or all fields, told apart by content.
    type: path
attributes:
  check_mode:
    support: full
    description: Reads each reader and tells what would change; writes nothing.
  diff_mode:
    support: full
    description: Shows, per reader, each changed field before and after.
notes:
  - The user running the module needs read and write access to the readers'
    device nodes (the C(dialout) group for serial ports, the C(tavrel) package's
    udev rule for USB-HID).
seealso:
  - module: tavrel.q350.reader_info
extends_documentation_fragment:
  - tavrel.q350.tavrelctl
"""

EXAMPLES = r"""
- name: Every till's reader ends each swipe with a carriage return
  tavrel.q350.reader_settings:
    port: ttyUSB0
    settings:
      Suffix: "\\x0D"

- name: Two readers set to the settings kept in version control
  tavrel.q350.reader_settings:
    port:
      - ttyUSB0
      - USB-HID
    src: /etc/tavrel/golden.json

- name: See what would change, without writing
  tavrel.q350.reader_settings:
    port: USB-HID
    settings:
      StxEtx: true
  check_mode: true
  diff: true
"""

RETURN = r"""
readers:
  description: What happened on each reader, in the order named.
  returned: always
  type: list
  elements: dict
  contains:
    reader:
      description: The reader's name as given in I(port).
      type: str
      sample: ttyUSB0
    changed:
      description: Whether the settings were written to the reader (in check mode, whether they would be); false when they were refused or could not be written.
      type: bool
      sample: true
    fields:
      description: Each field that differed, by name, with C(before) and C(after) as settings files give them.
      type: dict
      sample: {"Suffix": {"before": "", "after": "\\x0D"}}
    error:
      description: Why the reader failed, or null when it holds the settings.
      type: str
      sample: "read failed: no reply in time (code -101)"
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.tavrel.q350.plugins.module_utils.tavrelctl import (
    TAVRELCTL_OPTION,
    error_lines,
    json_lines,
    port_arguments,
    printed_name,
    run,
)


def field_lines(fields, side):
    return "".join("%s: %s\n" % (name, json.dumps(change[side])) for name, change in fields.items())


def diffs_of(readers):
    return [
        dict(
            before_header="%s (reader)" % reader["reader"],
            after_header="%s (wanted)" % reader["reader"],
            before=field_lines(reader["fields"], "before"),
            after=field_lines(reader["fields"], "after"),
        )
        for reader in readers
        if reader["fields"]
    ]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type="list", elements="str", required=True),
            settings=dict(type="dict"),
            src=dict(type="path"),
            tavrelctl=TAVRELCTL_OPTION,
        ),
        mutually_exclusive=[("settings", "src")],
        required_one_of=[("settings", "src")],
        supports_check_mode=True,
    )
    ports = module.params["port"]
    if not ports:
        module.fail_json(msg="port names no reader")

    path = module.params["src"]
    if path is None:
        path = os.path.join(module.tmpdir, "settings.json")
        with open(path, "w") as settings_file:
            json.dump(module.params["settings"], settings_file)

    arguments = ["apply", "--json"] + port_arguments(ports)
    if module.check_mode:
        arguments.append("--check")
    # The file's name last, after "--": a name that begins with "-" is no option.
    arguments += ["--", path]
    rc, out, err = run(module, arguments)

    if rc == 2 or (rc != 0 and not out.strip()):
        # The settings were refused before any reader was asked.
        said = "; ".join(error_lines(err)) or "tavrelctl apply failed with status %d" % rc
        if module.params["src"] is None:
            said = said.replace(path, "settings")
        module.fail_json(msg=said, rc=rc, readers=[], changed=False)

    readers = json_lines(module, out)
    # tavrelctl prints each name escaped; the results name the readers as given.
    given = {printed_name(port): port for port in ports}
    for reader in readers:
        reader["reader"] = given.get(reader["reader"], reader["reader"])
    result = dict(changed=any(reader["changed"] for reader in readers), readers=readers)
    if module._diff:
        result["diff"] = diffs_of(readers)
    failed = [reader for reader in readers if reader["error"]]
    if failed or rc != 0:
        said = "; ".join("%s: %s" % (reader["reader"], reader["error"]) for reader in failed)
        module.fail_json(msg=said or "; ".join(error_lines(err)), rc=rc, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
