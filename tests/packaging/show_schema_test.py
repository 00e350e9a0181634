#!/usr/bin/env python3
"""Validates what wsctl show --json prints against the schema the package
ships, for a table of workstations that give its keys their kinds of
value: drives mapped, one as a fake root, a case twin, no PATH, no server. Each output must pass the schema as shipped, and a strict
reading of it too, where an object may hold only the keys the schema
describes, so that a key added to the output and not to the schema fails.

Usage: show_schema_test.py WSCTL DRIVEMAP SCHEMA
Exit 77 (skipped) when python3-jsonschema is missing."""

import copy
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(77)

wsctl, drivemap, schema_file = (os.path.abspath(a) for a in sys.argv[1:4])
with open(schema_file, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)


def strict(node):
    """The schema with every object closed to the keys it describes."""
    node = copy.deepcopy(node)
    stack = [node]
    while stack:
        item = stack.pop()
        if isinstance(item, dict):
            if "properties" in item:
                item["additionalProperties"] = False
            stack.extend(item.values())
        elif isinstance(item, list):
            stack.extend(item)
    return node


validators = {
    "as shipped": jsonschema.Draft202012Validator(schema),
    "strictly": jsonschema.Draft202012Validator(strict(schema)),
}

# name: the commands that make the workstation ws.json from the default one
# ("init" first) or the empty one; "drivemap" runs drivemap on it.
cases = {
    "default": [["wsctl", "init", "ws.json"]],
    "empty": [["wsctl", "init", "--empty", "ws.json"]],
    "mapped, a fake root, a case twin": [
        ["wsctl", "init", "ws.json"],
        ["drivemap", "G:=SRV/VOL1:APPS", "SEARCH1", "INS"],
        ["drivemap", "H:=SRV/VOL1:HOME", "ROOT"],
        ["mkdir", "servers/srv/vol1/apps"],
    ],
    "no PATH, a local drive's folder": [
        ["wsctl", "init", "ws.json"],
        ["wsctl", "env", "unset", "PATH", "--file", "ws.json"],
        ["mkdir", "d"],
        ["wsctl", "local-drive", "B", "d", "--file", "ws.json"],
    ],
}

programs = {"wsctl": wsctl, "drivemap": drivemap}
failures = 0
for name, commands in cases.items():
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, HOME=scratch,
                   DRIVEMAP_WORKSTATION=os.path.join(scratch, "ws.json"))
        env.pop("XDG_STATE_HOME", None)
        for command in commands:
            argv = [programs.get(command[0], command[0])] + command[1:]
            subprocess.run(argv, cwd=scratch, env=env, check=True,
                           stdout=subprocess.DEVNULL)
        shown = subprocess.run([wsctl, "show", "--json", "ws.json"], cwd=scratch,
                               env=env, check=True, capture_output=True, text=True,
                               encoding="utf-8").stdout
        report = json.loads(shown)
        for how, validator in validators.items():
            for error in validator.iter_errors(report):
                where = "/".join(str(p) for p in error.absolute_path)
                print(f"FAIL: {name}: {how}: at /{where}: {error.message}")
                failures += 1

if failures:
    print(f"{failures} schema checks failed")
    sys.exit(1)
print("wsctl show --json matches its schema")
