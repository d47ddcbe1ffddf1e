#!/usr/bin/env python3
"""The connection policy's simulation must catch each of these faults of the policy.

Each mutation replaces one exact piece of dns-core/upstream/UpstreamConnectionPolicy.cpp in a
copy, builds that copy with the simulation (dns-core/tests/UpstreamConnectionPolicyTests.cpp,
compiled once) and runs it on fewer random seeds than a full run; the mutation is caught when
the simulation fails. A mutation whose piece no longer occurs is a failure too: the list must
follow the policy. Exit 0 only when every mutation is caught.

Usage: upstream-policy-mutations.py <source tree> [c++ compiler]
Environment: UPSTREAM_POLICY_MUTATIONS=<text> runs only the mutations whose name contains it;
UPSTREAM_POLICY_MUTATION_SEEDS sets the random seeds each run (default 2000).
"""

import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

POLICY = "dns-core/upstream/UpstreamConnectionPolicy.cpp"
HEADER = "dns-core/upstream/UpstreamConnectionPolicy.hpp"
SIMULATION = "dns-core/tests/UpstreamConnectionPolicyTests.cpp"

# name, then each piece of the policy followed by what it becomes
MUTATIONS = [
    ("kill on suspicion",
     "    const bool silent = connection.probeOut && now >= connection.probeAt + retransmissionTimeout();\n",
     "    const bool silent = connection.probeOut && now >= connection.probeAt + retransmissionTimeout();\n"
     "        if (silent) {\n            closing.push_back(connection.id);\n            continue;\n        }\n"),
    ("bytes as life",
     "    if (Connection* connection = find(id); connection && connection->state == State::settingUp)\n"
     "        connection->setupHeardAt = now;",
     "    if (Connection* connection = find(id); connection && connection->state == State::settingUp)\n"
     "        connection->setupHeardAt = now;\n"
     "    else if (connection)\n        progress(*connection, now);"),
    ("setup time as a sample",
     "    expectedSetup_ = completedSetup_ = now - connection->startedAt;",
     "    expectedSetup_ = completedSetup_ = now - connection->startedAt;\n    sample(now - connection->startedAt);"),
    ("a third copy",
     "            if (!query.waiting && query.sent < 2 && !(query.attempts[0].live && query.attempts[1].live)) {",
     "            if (!query.waiting && query.sent < 3) {"),
    ("stream limit ignored",
     "    connection->room = std::min(limit, limits_.room);\n    learnRoom(connection->room);",
     "    learnRoom(connection->room);",
     "        connection->room = std::min(connection->room, limit);\n",
     ""),
    ("close at the cap at once",
     "    if (load(connection) == 0)\n        return Time::min();  // carries nothing: nothing is lost with it\n"
     "    if (!connection.doubtful && !connection.stale)\n        return Time::max();",
     "    if (load(connection) == 0)\n        return Time::min();  // carries nothing: nothing is lost with it\n"
     "    if (!connection.doubtful && !connection.stale)\n        return Time::max();\n"
     "    return Time::min();"),
    ("no second setup beside a slow one",
     "        connection.setupDoubted = true;\n        setupsFailing_ = true;",
     "        setupsFailing_ = true;"),
    ("a 9 s deadline",
     "    query.deadline = now + limits_.lifetime;",
     "    query.deadline = now + limits_.lifetime + std::chrono::seconds(3);"),
    ("a second answer delivered",
     "        progress(*connection, now);\n        place(now, actions);\n        return false;\n    }",
     "        progress(*connection, now);\n        place(now, actions);\n        return true;\n    }"),
    ("setups given up at 3 s",
     "        if (connection.state == State::settingUp) {\n"
     "            if (now - connection.setupHeardAt > setupSilenceLimit()",
     "        if (connection.state == State::settingUp) {\n"
     "            if (now - connection.startedAt >= std::chrono::seconds(3) || now - connection.setupHeardAt > setupSilenceLimit()"),
    ("Karn's rule broken",
     "    if (connection->probeOut && probe == connection->probes)\n        sample(now - connection->probeAt);",
     "    sample(now - connection->probeAt);"),
    ("copies to a doubtful connection",
     "        if (!takesNew(connection) || carries(connection)",
     "        if (!(takesNew(connection) || (copy && connection.state == State::ready)) || carries(connection)"),
    ("no hedge",
     "                wait(entry.query, query, true);\n",
     "                (void)0;\n"),
    ("no pacing",
     "    if (!setupsFailing_)\n        return true;",
     "    return true;"),
    ("lost queries failed",
     "        if (!resend || (!close && (untaken || away)))",
     "        if (!resend)"),
    ("lost queries waiting",
     "    if (setUp || !connections_.empty())\n        return place(now, actions);",
     "    if (setUp || !connections_.empty())\n        return;"),
    ("race refusals counted",
     "    const bool race = limit == 0 || load(*connection) > limit || carried->sentAt < connection->limitHeardAt;",
     "    const bool race = false;"),
    ("no probe back-off",
     "    connection->backoff = std::min(connection->backoff + 1, rules::backoffLimit);",
     "    connection->backoff = 0;"),
    ("copies to a connection with a probe out",
     "            (copy && (connection.probeOut || connection.dropping)))",
     "            (copy && connection.dropping))",
     "                const Time asked = connection.probeOut ? connection.probeAt : Time::min();",
     "                const Time asked = Time::min();"),
    ("learned figures kept across a network change",
     "    sampled_ = false;\n    srtt_ = rttvar_ = longestSample_ = Duration{};\n"
     "    expectedSetup_ = completedSetup_ = Duration{};",
     ""),
    ("GOAWAY ignored",
     "    connection->stale = connection->away = true;\n    if (connection->carried.empty() && connection->held == 0)",
     "    return;\n    if (connection->carried.empty() && connection->held == 0)"),
    ("the oldest setup given up",
     "        if (!older)\n            return Time::max();",
     "        (void)older;"),
]


# Faults the simulation cannot tell yet, with why; shown, not required.
NOT_YET_CAUGHT = [
    ("the stale rule dropped",
     "a query that times out on a connection without progress has put it in doubt first (its hedge "
     "time comes within 3 s of sending), and doubt alone keeps new queries off it until progress"),
]


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def first_failure(output):
    """The check that failed: the simulation's first message naming it, with its row or seed."""
    lines = output.splitlines()
    for line in lines:
        match = re.match(r"^((?:DoT|HTTP/2|HTTP/1\.1): .*?|seed [0-9]+ .*?): at [0-9.]+ ms: (.+)$", line)
        if match:
            where = "a random composition" if match.group(1).startswith("seed") else match.group(1)
            return re.sub(r"\b[0-9]+(\.[0-9]+)?\b", "N", match.group(2)) + " (" + where + ")"
    for number, line in enumerate(lines):
        if line.startswith("Expected") and number + 1 < len(lines):
            row = next((later for later in lines[number + 1:number + 8] if re.match(r"^(DoT|HTTP)", later)), "")
            return "the row's figures: " + line.strip() + " (" + row.strip() + ")"
    return "a failure without a message"


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tree = pathlib.Path(sys.argv[1])
    compiler = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("CXX", "c++")
    only = os.environ.get("UPSTREAM_POLICY_MUTATIONS", "")
    seeds = os.environ.get("UPSTREAM_POLICY_MUTATION_SEEDS", "2000")
    policy = (tree / POLICY).read_text()
    flags = ["-std=c++20", "-O1", "-w"]
    work = pathlib.Path(tempfile.mkdtemp(prefix="policy-mutations-"))
    try:
        (work / "dns-core/upstream").mkdir(parents=True)
        shutil.copy(tree / HEADER, work / HEADER)
        simulation = work / "simulation.o"
        built = run([compiler, *flags, "-I", str(work), "-c", str(tree / SIMULATION), "-o", str(simulation)])
        if built.returncode != 0:
            print(built.stdout)
            print("FAILED: the simulation does not build")
            return 1

        def check(index, name, *pieces):
            mutated = policy
            for piece, becomes in zip(pieces[::2], pieces[1::2]):
                if policy.count(piece) != 1:
                    return name, False, f"a piece occurs {policy.count(piece)} times in the policy (must be once)"
                mutated = mutated.replace(piece, becomes)
            folder = work / f"m{index}"
            folder.mkdir()
            source = folder / "policy.cpp"
            source.write_text(mutated)
            program = folder / "simulation"
            built = run([compiler, *flags, "-I", str(work), str(source), str(simulation), "-lgtest",
                         "-lgtest_main", "-pthread", "-o", str(program)])
            if built.returncode != 0:
                return name, False, "the mutated policy does not build:\n" + built.stdout[-2000:]
            environment = dict(os.environ, UPSTREAM_POLICY_SCHEDULES=seeds, UPSTREAM_POLICY_FAILURES="1")
            environment.pop("UPSTREAM_POLICY_SEED", None)
            environment.pop("UPSTREAM_POLICY_ROW", None)
            result = run([str(program)], env=environment, timeout=600)
            if result.returncode == 0:
                return name, False, "not caught: the simulation passes"
            return name, True, first_failure(result.stdout)

        chosen = [(i, *m) for i, m in enumerate(MUTATIONS) if only in m[0]]
        workers = max(1, min(len(chosen), (os.cpu_count() or 2) // 2))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            outcomes = list(pool.map(lambda m: check(*m), chosen))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    survivors = 0
    for name, caught, what in outcomes:
        print(f"{'caught' if caught else 'FAILED'}: {name}: {what}")
        survivors += 0 if caught else 1
    print(f"{len(outcomes) - survivors} of {len(outcomes)} mutations caught")
    for name, why in NOT_YET_CAUGHT:
        print(f"not yet caught (not required): {name}: {why}")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
