# Copyright (c) 2026 the Tavrel developers; the terms of LICENSE at the top of
# the Tavrel tree apply.
"""Running tavrelctl on the managed host for the tavrel.q350 modules.

The modules hold no knowledge of the reader's record: tavrelctl reads, checks
and writes it, and says what it did as one JSON object per reader and line.
"""

from __future__ import annotations

import json

TAVRELCTL_OPTION = dict(type="path", default="tavrelctl")


def find_tavrelctl(module):
    """The tavrelctl program: the path given, or the one on the PATH."""
    given = module.params["tavrelctl"]
    if "/" in given:
        return given
    return module.get_bin_path(given, required=True)


def port_arguments(ports):
    arguments = []
    for port in ports:
        arguments += ["--port", port]
    return arguments


def printed_name(name):
    """A reader's name as tavrelctl prints it in its lines and its JSON: a
    backslash doubled, and each byte other than printable ASCII as \\xHH."""
    shown = ""
    for byte in name.encode("utf-8", "surrogateescape"):
        if byte == 0x5C:
            shown += "\\\\"
        elif 0x20 <= byte < 0x7F:
            shown += chr(byte)
        else:
            shown += "\\x%02X" % byte
    return shown


def run(module, arguments):
    """tavrelctl run with these arguments: its exit status, output and errors."""
    return module.run_command([find_tavrelctl(module)] + arguments, check_rc=False)


def json_lines(module, text):
    """Each non-empty line of text as a JSON object; the module fails on any other line."""
    objects = []
    for line in text.splitlines():
        if not line.strip():
            continue
        try:
            objects.append(json.loads(line))
        except ValueError:
            module.fail_json(msg="tavrelctl printed a line that is not JSON: %s" % line)
    return objects


def error_lines(text):
    """What tavrelctl said on standard error, one line each, without its name."""
    lines = []
    for line in text.splitlines():
        if line.startswith("tavrelctl: "):
            line = line[len("tavrelctl: "):]
        if line.strip():
            lines.append(line)
    return lines
