#!/usr/bin/env python3
"""Tests of the counts checker (counts.py) and of the counts check inside bench_quick.py.

On a few small benchmark instances: --record reproduces the committed rows; a check against the
committed rows passes; a check against a doctored copy of the table reports each planted
difference (conflicts, decisions, propagations, local search steps, verdict), a run stopped by the CPU limit, a
skipped row and an answer to a row recorded as UNKNOWN, and fails; bench_quick.py --counts fails
on a doctored row too; speed.py agrees with itself and flags a build whose search differs, and its
several-configurations mode totals each configuration and flags a wrong answer; bad
tables and unknown instance names are usage errors.  Exit 77 when the benchmark folder is
absent.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchrun  # noqa: E402
import counts  # noqa: E402

COUNTS = os.path.join(HERE, "counts.py")
BENCH_QUICK = os.path.join(HERE, "..", "bench", "bench_quick.py")
# Small instances with conflicts (hole7 UNSAT, hanoi4 SAT, bf0432-007 UNSAT), one the local search
# solves without any (ais10), two trivial ones (M3, dubois25), and two medium ones of 15 s for
# the CPU-limit and skip paths.
SMALL = ["hole7.cnf.gz", "hanoi4.cnf.gz", "bf0432-007.cnf.gz", "ais10.cnf.gz", "M3.cnf.gz",
         "dubois25.cnf.gz"]
LONG, SKIPPED = "uuf250-020.cnf.gz", "uuf250-052.cnf.gz"

failures = []


def expect(cond, what):
    print("%s %s" % ("ok  " if cond else "FAIL", what))
    if not cond:
        failures.append(what)


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def line_of(out, name):
    """The result line of instance NAME and the indented lines under it."""
    lines = out.splitlines()
    for i, l in enumerate(lines):
        if re.match(r"^\S+\s+%s\s" % re.escape(name), l + " "):
            block = [l]
            for m in lines[i + 1:]:
                if not m.startswith("     "):
                    break
                block.append(m)
            return "\n".join(block)
    return ""


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--orvale", required=True)
    p.add_argument("--tools", required=True, help="directory with modelcheck and drupcheck")
    p.add_argument("--bench", default=benchrun.default_bench_dir())
    a = p.parse_args()
    if not os.path.isfile(os.path.join(a.bench, "manifest.tsv")):
        print("counts selftest: benchmark folder %s not found; skipping" % a.bench)
        return benchrun.SKIP
    table = counts.load_table(counts.DEFAULT_TABLE)
    for n in SMALL + [LONG, SKIPPED]:
        if n not in table:
            print("counts selftest: %s has no row for %s" % (counts.DEFAULT_TABLE, n))
            return 1
    base = [sys.executable, COUNTS, "--orvale", a.orvale, "--bench", a.bench, "--jobs", "2"]
    small3 = ",".join(SMALL[:3])

    with tempfile.TemporaryDirectory(prefix="orvale-counts-selftest-") as tmp:
        # --record writes rows equal to the committed ones (and a complete table).
        rec = os.path.join(tmp, "rec.tsv")
        code, out = run(base + ["--record", "--table", rec, "--instances", small3])
        expect(code == 0, "--record exits 0")
        got = counts.load_table(rec) if os.path.exists(rec) else {}
        expect(sorted(got) == sorted(SMALL[:3]), "--record writes one row per instance")
        for n in SMALL[:3]:
            g, w = got.get(n, {}), table[n]
            same = all(g.get(c) == w[c] for c in ("tier", "verdict") + benchrun.COUNT_FIELDS)
            expect(same, "recorded row of %s equals the committed one" % n)
            expect(g.get("options") == "default" and g.get("timeout") == "600",
                   "recorded row of %s names default options and the 600 s limit" % n)

        # A check against the committed rows passes.
        code, out = run(base + ["--instances", small3])
        oks = [l for l in out.splitlines() if l.startswith("ok ")]
        expect(code == 0 and len(oks) == 3,
               "check against the committed rows: exit 0, three ok lines")

        # A doctored table: every planted difference is reported, the check fails.
        doc = {n: dict(table[n]) for n in SMALL}
        doc["hole7.cnf.gz"]["conflicts"] = str(int(table["hole7.cnf.gz"]["conflicts"]) + 1)
        doc["hanoi4.cnf.gz"]["verdict"] = "UNSAT"
        doc["hanoi4.cnf.gz"]["decisions"] = str(int(table["hanoi4.cnf.gz"]["decisions"]) + 5)
        doc["bf0432-007.cnf.gz"]["propagations"] = str(
            int(table["bf0432-007.cnf.gz"]["propagations"]) - 1)
        doc["ais10.cnf.gz"]["ls_steps"] = str(int(table["ais10.cnf.gz"]["ls_steps"]) + 1)
        doc["M3.cnf.gz"].update(verdict="UNKNOWN", conflicts="-", decisions="-",
                                propagations="-", ls_steps="-")
        dpath = os.path.join(tmp, "doctored.tsv")
        counts.write_table(dpath, doc.values())
        code, out = run(base + ["--table", dpath, "--timeout", "60"])
        expect(code == 1, "check against the doctored table exits 1")
        c = int(table["hole7.cnf.gz"]["conflicts"])
        expect(line_of(out, "hole7.cnf.gz").startswith("DIFF")
               and "conflicts %d, the table has %d (-1)" % (c, c + 1) in out,
               "a conflict count one off is reported")
        h = line_of(out, "hanoi4.cnf.gz")
        expect(h.startswith("DIFF") and "verdict SAT, the table has UNSAT" in h
               and "decisions" in h and "(-5)" in h, "a wrong verdict and decisions reported")
        b = line_of(out, "bf0432-007.cnf.gz")
        expect(b.startswith("DIFF") and "propagations" in b and "(+1)" in b,
               "a propagation count one off is reported")
        l = line_of(out, "ais10.cnf.gz")
        expect(l.startswith("DIFF") and "ls_steps" in l and "(-1)" in l,
               "a local search step count one off is reported")
        u = line_of(out, "M3.cnf.gz")
        expect(u.startswith("ok") and "note: answers UNSAT" in u,
               "an answer to a row recorded as UNKNOWN is a note, not a difference")
        expect(line_of(out, "dubois25.cnf.gz").startswith("ok"), "an untouched row matches")
        expect("6 checked, 4 differ" in out,
               "the summary counts the differing rows")

        # Each row runs with its recorded options: the original search's row of hole7 passes
        # with its "-classic" and fails when the same row claims the default options, whose
        # first local search is shorter.
        classic = counts.load_table(os.path.join(HERE, "counts-classic.tsv"))["hole7.cnf.gz"]
        expect(classic["options"] == "-classic", "the classic table's rows carry -classic")
        opath = os.path.join(tmp, "options.tsv")
        counts.write_table(opath, [classic])
        code, out = run(base + ["--table", opath])
        expect(code == 0 and line_of(out, "hole7.cnf.gz").startswith("ok"),
               "a row recorded with -classic passes when run with it")
        counts.write_table(opath, [dict(classic, options="default")])
        code, out = run(base + ["--table", opath])
        expect(code == 1 and line_of(out, "hole7.cnf.gz").startswith("DIFF"),
               "the same row run with the default options differs")

        # A run stopped by the CPU limit fails; a row needing more than --timeout is skipped.
        lim = {LONG: dict(table[LONG], cpu_seconds="0.5"), SKIPPED: dict(table[SKIPPED])}
        lpath = os.path.join(tmp, "limit.tsv")
        counts.write_table(lpath, lim.values())
        code, out = run(base + ["--table", lpath, "--timeout", "1"])
        expect(code == 1 and line_of(out, LONG).startswith("DIFF")
               and "no answer within the limit" in out, "a run stopped by the limit fails")
        expect(line_of(out, SKIPPED).startswith("skip"), "a row above --timeout is skipped")

        # The counts check inside bench_quick.py fails on the doctored row as well.
        code, out = run([sys.executable, BENCH_QUICK, "--orvale", a.orvale, "--tools", a.tools,
                         "--bench", a.bench, "--tier", "quick", "--only", "hole7",
                         "--counts", dpath, "--keep", os.path.join(tmp, "keep")])
        expect(code == 1 and "counts: conflicts %d, the table has %d" % (c, c + 1) in out,
               "bench_quick.py --counts reports the doctored conflict count")
        code, out = run([sys.executable, BENCH_QUICK, "--orvale", a.orvale, "--tools", a.tools,
                         "--bench", a.bench, "--tier", "quick", "--only", "hole7",
                         "--counts", counts.DEFAULT_TABLE])
        expect(code == 0, "bench_quick.py --counts passes on the committed row")

        # speed.py: the same build twice agrees with itself; a build whose search differs (here
        # the same binary with a weaker clause minimisation) is flagged and the script fails.
        speed = [sys.executable, os.path.join(HERE, "speed.py"), "--bench", a.bench,
                 "--instances", "hole7,ais10", "--jobs", "1", "--timeout", "60", "--no-cadical"]
        code, out = run(speed + ["--old", a.orvale, "--new", a.orvale, "--filter", "0.08"])
        expect(code == 0 and re.search(r"^total: 2 instances, old [\d.]+ s, new [\d.]+ s, "
                                       r"new/old [\d.]+", out, re.M)
               and re.search(r"^old >= 0.08 s: 1 instances", out, re.M)
               and "flagged" not in out, "speed.py: one build twice, totals, no flag")
        other = os.path.join(tmp, "other-ccmin")
        with open(other, "w") as f:
            f.write('#!/bin/sh\nexec "%s" -ccmin-mode=1 "$@"\n' % os.path.abspath(a.orvale))
        os.chmod(other, 0o755)
        code, out = run(speed + ["--old", a.orvale, "--new", other])
        expect(code == 1 and "hole7.cnf.gz" in out and "! counts differ" in out
               and "flagged: hole7.cnf.gz" in out, "speed.py flags a build whose search differs")

        # Options for one side: they reach that side only (a conflict limit of 1 leaves the new
        # side unsolved on hole7, the old one solves both), the deliberately different searches
        # are not flagged, and the totals give solved counts and PAR-2 (hole7 unsolved: 2 x 60).
        code, out = run(speed + ["--old", a.orvale, "--new", a.orvale, "--new-opts=-conf-lim=1"])
        m = re.search(r"solved/PAR-2 old 2/([\d.]+), new (\d+)/([\d.]+)", out)
        expect(code == 0 and m is not None and m.group(2) in ("0", "1")
               and float(m.group(3)) >= 120 and float(m.group(1)) < 120
               and "counts differ" not in out and "(unsolved, counted at their CPU time: new"
               in out, "speed.py --new-opts: the options reach the new side only")

        # Several configurations of one build: each one's options reach it alone (-conf-lim=1
        # leaves hole7 unsolved), the totals give each one's solved count and PAR-2, the TSV
        # has a row per configuration, and a configuration answering wrongly fails the script.
        cfg = [sys.executable, os.path.join(HERE, "speed.py"), "--bench", a.bench,
               "--instances", "hole7,ais10", "--timeout", "60", "--no-cadical", "--runs", "2",
               "--orvale", a.orvale]
        ctsv = os.path.join(tmp, "configs.tsv")
        code, out = run(cfg + ["--config", "base=", "--config", "cut=-conf-lim=1",
                               "--tsv", ctsv])
        mb = re.search(r"^  base +2 +([\d.]+) +([\d.]+)$", out, re.M)
        mc = re.search(r"^  cut +1 +([\d.]+) +([\d.]+)$", out, re.M)
        with open(ctsv) if os.path.exists(ctsv) else open(os.devnull) as f:
            trows = [l.split("\t") for l in f.read().splitlines()[1:]]
        expect(code == 0 and mb is not None and mc is not None and float(mb.group(1)) < 120
               and float(mc.group(1)) >= 120 and "flagged" not in out
               and sorted((r[0], r[2], r[3], r[4]) for r in trows)
               == [("ais10.cnf.gz", "base", "", "SAT"), ("ais10.cnf.gz", "cut", "-conf-lim=1",
                                                          "SAT"),
                   ("hole7.cnf.gz", "base", "", "UNSAT"),
                   ("hole7.cnf.gz", "cut", "-conf-lim=1", "UNKNOWN")],
               "speed.py --config: options per configuration, solved and PAR-2, TSV rows")
        liar = os.path.join(tmp, "liar")
        with open(liar, "w") as f:
            f.write('#!/bin/sh\necho "s SATISFIABLE"\nexit 10\n')
        os.chmod(liar, 0o755)
        code, out = run(cfg[:-1] + [liar, "--config", "x=", "--instances", "hole7"])
        expect(code == 1 and "x answers SAT, expected UNSAT" in out,
               "speed.py --config flags a wrong answer")

        # --peers: the two programs of the peers folder run beside the configurations, their
        # statistics are read, and a wrong answer of a peer is flagged like any other.
        peers = os.path.join(tmp, "peers")
        os.makedirs(peers)
        fake = ('#!/bin/sh\ncase "$2" in *hole7*) echo "s UNSATISFIABLE"; echo "c conflicts: 7";'
                ' exit 20;; esac\necho "s SATISFIABLE"; echo "c conflicts: 3"; exit 10\n')
        with open(os.path.join(peers, "kissat"), "w") as f:
            f.write(fake)
        with open(os.path.join(peers, "cadical"), "w") as f:
            f.write('#!/bin/sh\necho "s SATISFIABLE"\necho "c conflicts: 5"\nexit 10\n')
        for name in ("kissat", "cadical"):
            os.chmod(os.path.join(peers, name), 0o755)
        ptsv = os.path.join(tmp, "peers.tsv")
        code, out = run(cfg + ["--config", "base=", "--peers", peers, "--tsv", ptsv])
        with open(ptsv) if os.path.exists(ptsv) else open(os.devnull) as f:
            prows = {(r[0], r[2]): r for r in (l.split("\t") for l in f.read().splitlines()[1:])}
        k = prows.get(("hole7.cnf.gz", "kissat"))
        expect(code == 1 and "cadical-2.2 answers SAT, expected UNSAT" in out
               and k is not None and k[4] == "UNSAT" and k[6] == "7"
               and prows.get(("ais10.cnf.gz", "cadical-2.2"), [""] * 7)[6] == "5",
               "speed.py --peers: both peers run, their conflicts read, a wrong answer flagged")

        # Usage errors: a table without a needed column, an instance not in the table.
        bad = os.path.join(tmp, "bad.tsv")
        with open(bad, "w") as f:
            f.write("instance\ttier\tverdict\tconflicts\n")
        code, out = run(base + ["--table", bad])
        expect(code == 2 and "lacks column" in out, "a table lacking columns is an error")
        code, out = run(base + ["--instances", "no-such-instance"])
        expect(code == 2 and "no-such-instance is not in the list" in out,
               "an unknown instance name is an error")
        code, out = run(base[:4] + ["--bench", os.path.join(tmp, "absent")])
        expect(code == benchrun.SKIP, "an absent benchmark folder exits 77")

    print("counts selftest: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
