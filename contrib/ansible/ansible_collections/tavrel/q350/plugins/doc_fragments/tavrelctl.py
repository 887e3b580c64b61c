# Copyright (c) 2026 the Tavrel developers; the terms of LICENSE at the top of
# the Tavrel tree apply.
"""What every tavrel.q350 module documents alike: the tavrelctl it runs."""

from __future__ import annotations


class ModuleDocFragment:
    DOCUMENTATION = r"""
options:
  tavrelctl:
    description:
      - The C(tavrelctl) program on the managed host, by path or by a name
        looked up on the C(PATH).
    type: path
    default: tavrelctl
requirements:
  - tavrelctl (the C(tavrel) package) on the managed host
"""
