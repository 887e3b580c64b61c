#!/usr/bin/env python3
"""The tavrel.q350 collection run as an operator runs it: ansible-playbook with
a local connection against tavrel-sim readers, each checked afterwards with
tavrelctl read; and its modules' documentation as ansible-doc shows it.

    collection_test.py --collections DIR --playbook tills.yml --tavrelctl PATH --sim PATH
"""

import argparse
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

RUN_LIMIT_SECONDS = 120

failures = []


def check(condition, what, output=""):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
        if output:
            print(output)


class SimReader:
    """A tavrel-sim program with a link to its serial end."""

    def __init__(self, program, link):
        self.link = link
        self.process = subprocess.Popen([program, "--link", link], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 5)
        if not ready or not self.process.stdout.readline():
            raise RuntimeError("tavrel-sim did not start")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--collections", "--playbook", "--tavrelctl", "--sim"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    for name in ("collections", "playbook", "tavrelctl", "sim"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for tool in ("ansible-playbook", "ansible", "ansible-doc"):
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed (scripts/install-deps.sh installs ansible-core)" % tool)
            return 1

    work = tempfile.mkdtemp(prefix="tavrel-ansible-")
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=args.collections, HOME=work, ANSIBLE_HOME=work + "/ansible",
               ANSIBLE_LOCAL_TEMP=work + "/local", ANSIBLE_REMOTE_TEMP=work + "/remote", ANSIBLE_NOCOLOR="1",
               ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_STDOUT_CALLBACK="default")
    # tavrelctl runs from the work folder, where it keeps its log (beside
    # itself, as a program that is not installed does).
    args.tavrelctl = place_program(args.tavrelctl, work)
    readers = {}
    try:
        for till in ("till1", "till2", "till3"):
            readers[till] = SimReader(args.sim, os.path.join(work, till))
        readers["till3"].send("fault status 5")  # refuses every command
        with open(os.path.join(work, "tills.ini"), "w") as inventory:
            for till, reader in readers.items():
                inventory.write("%s reader_port=%s ansible_connection=local ansible_python_interpreter=%s\n"
                                % (till, reader.link, sys.executable))
        run_scenario(args, env, work, readers)
        check_reader_names(args, env, work, readers)
        check_unusual_reader_name(args, env, work, readers)
        check_listed_ports(args, env, work)
        check_settings_file_named_like_an_option(args, env, work, readers)
        check_documentation(env)
    finally:
        for reader in readers.values():
            reader.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("ansible collection: %d failed" % len(failures))
    return 1 if failures else 0


def place_program(program, folder):
    """The program in the folder: a hard link, or a copy across file systems."""
    placed = os.path.join(folder, os.path.basename(program))
    try:
        os.link(program, placed)
    except OSError:
        shutil.copy2(program, placed)
    return placed


def playbook(args, env, work, variables, limit, *options):
    """Runs the playbook; its output and each till's recap counts."""
    variables = dict(variables, tavrelctl=args.tavrelctl)
    command = ["ansible-playbook", "-i", os.path.join(work, "tills.ini"), "--limit", limit,
               "-e", json.dumps(variables), *options, args.playbook]
    done = subprocess.run(command, cwd=work, env=env, capture_output=True, text=True, timeout=RUN_LIMIT_SECONDS)
    output = done.stdout + done.stderr
    recap = {}
    for till, counts in re.findall(r"^(till\d)\s+:\s+(.*)$", done.stdout, re.M):
        recap[till] = {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", counts)}
    return output, recap


def record(args, reader):
    done = subprocess.run([args.tavrelctl, "read", "--json", "--port", reader.link], capture_output=True,
                          text=True, timeout=30)
    return json.loads(done.stdout)["record"] if done.returncode == 0 else {}


def failed_result(output, till):
    """The result of the till's failed task, as the playbook's output shows it."""
    found = re.search(r"^fatal: \[%s\]: FAILED! => (\{.*\})$" % till, output, re.M)
    return json.loads(found.group(1)) if found else {}


def expect_recap(recap, till, output, **counts):
    got = {key: recap.get(till, {}).get(key) for key in counts}
    check(got == counts, "%s: recap %s, expected %s" % (till, got, counts), output)


def run_scenario(args, env, work, readers):
    cr = "\\x0D"  # a carriage return as settings texts write it
    settings = {"reader_settings": {"Suffix": cr, "StxEtx": True}, "expected_suffix": cr}

    # First run: the good readers change; the refusing one fails its task
    # alone, and the other tills go on to their later tasks.
    output, recap = playbook(args, env, work, settings, "all")
    for till in ("till1", "till2"):
        expect_recap(recap, till, output, ok=3, changed=1, failed=0)
        held = record(args, readers[till])
        check(held.get("Suffix") == cr and held.get("StxEtx") is True, "%s holds %s after the first run" % (till, held))
    expect_recap(recap, "till3", output, ok=0, changed=0, failed=1)
    check("the reader refused the command (status 5)" in output, "till3's failure says why", output)

    # Second run: nothing to change.
    output, recap = playbook(args, env, work, settings, "till1,till2")
    for till in ("till1", "till2"):
        expect_recap(recap, till, output, ok=3, changed=0, failed=0)

    # Check mode: the change is told, with its before and after, and not made.
    lf = {"reader_settings": {"Suffix": "\\x0A"}, "expected_suffix": "\\x0A"}
    output, recap = playbook(args, env, work, lf, "till1", "--check", "--diff")
    expect_recap(recap, "till1", output, ok=3, changed=1, failed=0)
    check('-Suffix: "\\\\x0D"' in output and '+Suffix: "\\\\x0A"' in output, "check mode shows the diff", output)
    check(record(args, readers["till1"]).get("Suffix") == cr, "check mode wrote nothing")

    # A setting the reader does not take: the module's message, nothing written.
    before = record(args, readers["till1"])
    bad = {"reader_settings": {"Suffix": "\\x0A", "Track2CharSet": "ASCII"}}
    output, recap = playbook(args, env, work, bad, "till1")
    expect_recap(recap, "till1", output, ok=0, changed=0, failed=1)
    check('settings: Track2CharSet: \\"ASCII\\" is not one of its words' in output,
          "a bad setting fails with what the field takes", output)
    check(record(args, readers["till1"]) == before, "a bad setting wrote nothing")

    # A setting that each reader's own record refuses (a value outside its
    # field's encoding): tavrelctl asks the reader and writes nothing, so the
    # failed task changed nothing, in check mode neither.
    outside = {"reader_settings": {"Suffix": "\\x0A", "Track2BitsPerChar": 4}}
    for options in ((), ("--check",)):
        output, recap = playbook(args, env, work, outside, "till1", *options)
        expect_recap(recap, "till1", output, ok=0, changed=0, failed=1)
        result = failed_result(output, "till1")
        check(result.get("changed") is False and [r["changed"] for r in result.get("readers", [])] == [False],
              "a setting outside its encoding changes nothing %s" % (options,), output)
        check("Track2BitsPerChar: 4 is not 5, 6 or 7; nothing was written" in result.get("msg", ""),
              "a setting outside its encoding fails with why %s" % (options,), output)
    check(record(args, readers["till1"]) == before, "a setting outside its encoding wrote nothing")

    # A whole record from a configuration file on the managed host.
    defaults = os.path.join(work, "default.cfg")
    subprocess.run([args.tavrelctl, "read", "--simulate", "-o", defaults], capture_output=True, timeout=30)
    output, recap = playbook(args, env, work, {"reader_src": defaults, "expected_suffix": ""}, "till2")
    expect_recap(recap, "till2", output, ok=3, changed=1, failed=0)
    held = record(args, readers["till2"])
    check(held.get("Suffix") == "" and held.get("StxEtx") is False, "till2 holds the defaults: %s" % held)


def module_result(args, env, work, module, host, arguments):
    """The result of one module run on a host (ansible ad hoc, its JSON output)."""
    command = ["ansible", host, "-i", os.path.join(work, "tills.ini"), "-m", module,
               "-a", json.dumps(dict(arguments, tavrelctl=args.tavrelctl))]
    done = subprocess.run(command, cwd=work, env=dict(env, ANSIBLE_LOAD_CALLBACK_PLUGINS="1",
                                                      ANSIBLE_STDOUT_CALLBACK="json"),
                          capture_output=True, text=True, timeout=RUN_LIMIT_SECONDS)
    try:
        return json.loads(done.stdout)["plays"][0]["tasks"][0]["hosts"][host]
    except (ValueError, LookupError):
        return dict(failed=True, msg="no result: " + done.stdout + done.stderr)


def check_reader_names(args, env, work, readers):
    """reader_info given a reader by a link and by its target: tavrelctl reads it
    once and notes that it was named twice, which fails nothing; both names get
    its facts. A reader that cannot be read still fails the task."""
    link = readers["till1"].link
    names = [link, os.path.realpath(link)]
    cases = (("a link and its target", names, False),
             ("and a reader that refuses", names + [readers["till3"].link], True))
    for what, ports, fails in cases:
        result = module_result(args, env, work, "tavrel.q350.reader_info", "till1", dict(port=ports))
        said = json.dumps(result, indent=1)
        check(bool(result.get("failed")) == fails, "reader_info, %s: failed is %s" % (what, fails), said)
        if fails:
            check("the reader refused the command (status 5)" in result.get("msg", ""),
                  "reader_info, %s: the failure says why" % what, said)
        facts = result.get("ansible_facts", {}).get("q350_readers", {})
        check(sorted(facts) == sorted(names), "reader_info, %s: facts for %s" % (what, names), said)
        check(all(facts.get(name) == facts.get(link) for name in names)
              and facts.get(link, {}).get("version", {}).get("firmware") == "Q350 FW 1.4.0",
              "reader_info, %s: both names have the reader's facts" % what, said)


def check_unusual_reader_name(args, env, work, readers):
    """A reader named by a link whose name holds a backslash and a letter
    beyond ASCII, which tavrelctl escapes in what it prints: reader_info gives
    its facts under the name as given, and reader_settings names it so."""
    name = os.path.join(work, "caisse-\u00e9\\1")
    os.symlink(readers["till1"].link, name)
    result = module_result(args, env, work, "tavrel.q350.reader_info", "till1", dict(port=[name]))
    said = json.dumps(result, indent=1)
    facts = result.get("ansible_facts", {}).get("q350_readers", {})
    check(not result.get("failed") and list(facts) == [name]
          and facts[name].get("version", {}).get("firmware") == "Q350 FW 1.4.0",
          "reader_info, a name tavrelctl escapes: its facts under that name", said)
    result = module_result(args, env, work, "tavrel.q350.reader_settings", "till1",
                           dict(port=[name], settings={"StxEtx": True}))
    said = json.dumps(result, indent=1)
    check(not result.get("failed") and [r["reader"] for r in result.get("readers", [])] == [name],
          "reader_settings, a name tavrelctl escapes: the reader named as given", said)


def check_listed_ports(args, env, work):
    """reader_info's q350_ports holds each port that tavrelctl ports lists, and
    no entry for the line that says why no Q350 reader on USB-HID is usable:
    that line names no port, and no reader there is to be reached."""
    listed = subprocess.run([args.tavrelctl, "ports"], capture_output=True, text=True, timeout=30).stdout
    expected = [line.split("\t")[0] for line in listed.splitlines()
                if not line.startswith("USB-HID\tno usable Q350 reader: ")]
    result = module_result(args, env, work, "tavrel.q350.reader_info", "till1", {})
    said = json.dumps(result, indent=1)
    ports = result.get("ansible_facts", {}).get("q350_ports", [])
    check(not result.get("failed") and [port["name"] for port in ports] == expected,
          "reader_info lists the ports %s" % expected, said)


def check_settings_file_named_like_an_option(args, env, work, readers):
    """reader_settings given a settings file whose name begins with "-" applies
    that file: tavrelctl is told that the name is no option."""
    with open(os.path.join(work, "-till.json"), "w") as settings:
        json.dump({"StxEtx": False}, settings)
    result = module_result(args, env, work, "tavrel.q350.reader_settings", "till1",
                           dict(port=[readers["till1"].link], src="-till.json"))
    said = json.dumps(result, indent=1)
    check(not result.get("failed") and record(args, readers["till1"]).get("StxEtx") is False,
          "reader_settings applies a settings file named -till.json", said)


def check_documentation(env):
    for module, options in (("tavrel.q350.reader_settings", ("port", "settings", "src", "tavrelctl")),
                            ("tavrel.q350.reader_info", ("port", "tavrelctl"))):
        done = subprocess.run(["ansible-doc", module], env=env, capture_output=True, text=True, timeout=60)
        text = done.stdout
        check(done.returncode == 0 and not done.stderr.strip(), "ansible-doc %s runs cleanly" % module, done.stderr)
        for part in ("OPTIONS", "ATTRIBUTES", "check_mode", "EXAMPLES", "RETURN VALUES"):
            check(part in text, "ansible-doc %s shows %s" % (module, part), text)
        documented = re.findall(r"^[=-] (\w+)$", text, re.M)
        check(set(options) <= set(documented), "ansible-doc %s documents the options %s, not %s"
              % (module, options, documented), text)


if __name__ == "__main__":
    started = time.monotonic()
    status = main()
    print("took %.1f s" % (time.monotonic() - started))
    sys.exit(status)
