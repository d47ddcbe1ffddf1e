"""Checks split-tunnel results against Python's ipaddress module.

Reads a JSON list of cases from the file named by argv[1]; each case holds the
excluded ("exclude") or included ("include") networks and the blocks our calculator
gave ("ours"). Prints one line per case that differs; exits 1 when any does.
"""
import ipaddress
import json
import sys


def expected(case):
    if "include" in case:
        return list(ipaddress.collapse_addresses(
            [ipaddress.ip_network(n, strict=False) for n in case["include"]]))
    version = case["version"]
    whole = ipaddress.ip_network("0.0.0.0/0" if version == 4 else "::/0")
    remaining = [whole]
    for text in case["exclude"]:
        excluded = ipaddress.ip_network(text, strict=False)
        next_remaining = []
        for block in remaining:
            if excluded.supernet_of(block):
                continue
            if block.supernet_of(excluded):
                next_remaining.extend(block.address_exclude(excluded))
            else:
                next_remaining.append(block)
        remaining = next_remaining
    return sorted(ipaddress.collapse_addresses(remaining))


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        cases = json.load(handle)
    failures = 0
    for index, case in enumerate(cases):
        ours = [ipaddress.ip_network(n) for n in case["ours"]]
        theirs = expected(case)
        if ours != theirs:
            failures += 1
            print(f"case {index}: ours {[str(n) for n in ours]} expected {[str(n) for n in theirs]}")
    print(f"checked {len(cases)} cases")
    sys.exit(1 if failures else 0)


main()
