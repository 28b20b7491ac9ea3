#!/usr/bin/env python3
"""Cross-check of drupcheck against a naive reference checker on real and damaged proofs.

cadical refutes small generated formulas (`cnfgen`) and writes binary proofs; each proof is also
damaged in several ways (a lemma dropped, a literal negated, a literal removed, a deletion
inserted).  drupcheck's verdict on every proof must lie between two naive reference semantics
written here from scratch, with full propagation over all clauses and no watches:
  - "all deletions": every deletion is carried out; whatever this accepts, drupcheck (which only
    ignores deletions of reason clauses) must accept too;
  - "no deletions": every deletion is ignored; whatever this rejects, drupcheck must reject.
Unmodified cadical proofs must be accepted.  drupcheck runs with a tiny --collect-at so that arena
compaction happens on these small proofs as well, and with --rup-only, the semantics of both
references (its RAT lemmas are tested by run_cases.py).

usage: crosscheck.py --tools DIR [--count N] [--base SEED]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def read_cnf(path):
    clauses, cur = [], []
    with open(path) as f:
        for line in f:
            toks = line.split()
            if not toks or toks[0] in ("c", "p"):
                continue
            for t in toks:
                if t == "c":  # comment after a clause terminator
                    break
                v = int(t)
                if v == 0:
                    clauses.append(cur)
                    cur = []
                else:
                    cur.append(v)
    return clauses


def read_proof(data):
    recs, i = [], 0
    while i < len(data):
        op = chr(data[i])
        i += 1
        lits = []
        while True:
            u = shift = 0
            while True:
                b = data[i]
                i += 1
                u |= (b & 0x7F) << shift
                shift += 7
                if not b & 0x80:
                    break
            if u == 0:
                break
            lits.append(-(u >> 1) if u & 1 else u >> 1)
        recs.append((op, lits))
    return recs


def encode(recs):
    out = bytearray()
    for op, lits in recs:
        out += op.encode()
        for l in lits:
            u = 2 * abs(l) + (l < 0)
            while u >= 0x80:
                out.append((u & 0x7F) | 0x80)
                u >>= 7
            out.append(u)
        out.append(0)
    return bytes(out)


def conflicts(db, assumed):
    """Unit propagation to fixpoint over every clause; True when a clause becomes false."""
    val = dict(assumed)
    changed = True
    while changed:
        changed = False
        for c in db:
            free, nfree = None, 0
            for l in c:
                v = val.get(abs(l))
                if v is None:
                    nfree, free = nfree + 1, l
                elif v == (l > 0):
                    break
            else:
                if nfree == 0:
                    return True
                if nfree == 1:
                    val[abs(free)] = free > 0
                    changed = True
    return False


def reference(formula, recs, honour_deletions):
    db = [sorted(set(c)) for c in formula]
    if conflicts(db, {}):
        return True
    for op, lits in recs:
        c = sorted(set(lits))
        if op == "a":
            assumed, taut = {}, False
            for l in c:
                taut |= assumed.get(abs(l)) == (l > 0)
                assumed[abs(l)] = l < 0
            if not taut and not conflicts(db, assumed):
                return False
            db.append(c)
            if conflicts(db, {}):
                return True
        elif honour_deletions and c in db:
            db.remove(c)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--base", type=int, default=1)
    a = ap.parse_args()
    if shutil.which("cadical") is None:
        print("crosscheck: ERROR: cadical not found in PATH (scripts/test installs it)")
        return 1
    cnfgen = os.path.join(a.tools, "cnfgen")
    drupcheck = os.path.join(a.tools, "drupcheck")
    rng = random.Random(a.base)
    checked = rejected = bad = 0
    with tempfile.TemporaryDirectory(prefix="orvale-crosscheck-") as tmp:
        cnf, proof = os.path.join(tmp, "f.cnf"), os.path.join(tmp, "p.bin")
        for seed in range(a.base, a.base + a.count):
            family = ["rand3 %d 35" % seed, "php %d 4" % seed, "parity %d 7 unsat" % seed,
                      "odd %d" % seed][seed % 4].split()
            with open(cnf, "w") as f:
                subprocess.run([cnfgen] + family, stdout=f, check=True)
            r = subprocess.run(["cadical", "-q", "--binary=true", cnf, proof],
                               capture_output=True)
            if r.returncode != 20:
                continue
            with open(proof, "rb") as f:
                original = read_proof(f.read())
            formula = read_cnf(cnf)
            variants = [("original", original)]
            adds = [i for i, (op, l) in enumerate(original) if op == "a" and l]
            for _ in range(5 if adds else 0):
                m, i = list(original), rng.choice(adds)
                lits, kind = list(m[i][1]), rng.randrange(4)
                if kind == 0:
                    del m[i]
                elif kind == 1:
                    j = rng.randrange(len(lits))
                    lits[j] = -lits[j]
                    m[i] = ("a", lits)
                elif kind == 2:
                    del lits[rng.randrange(len(lits))]
                    m[i] = ("a", lits)
                else:
                    m.insert(i, ("d", rng.choice(formula + [l for _, l in original])))
                variants.append((["drop", "negate", "shorten", "delete"][kind], m))
            for kind, recs in variants:
                path = os.path.join(tmp, "v.bin")
                with open(path, "wb") as f:
                    f.write(encode(recs))
                got = subprocess.run([drupcheck, cnf, path, "--quiet", "--rup-only", "--collect-at", "4"],
                                     capture_output=True).returncode
                if got not in (0, 1):
                    print("FAIL seed %d %s: drupcheck exit %d" % (seed, kind, got))
                    bad += 1
                    continue
                lo = reference(formula, recs, True)
                hi = reference(formula, recs, False)
                accepted = got == 0
                checked += 1
                rejected += not accepted
                if (lo and not accepted) or (accepted and not hi) or \
                        (kind == "original" and not accepted):
                    bad += 1
                    keep = tempfile.mkdtemp(prefix="orvale-crosscheck-fail-")
                    shutil.copy(cnf, keep)
                    shutil.copy(path, keep)
                    print("FAIL seed %d (%s) %s proof: drupcheck %s, reference with deletions "
                          "%s, without %s; files in %s" %
                          (seed, " ".join(family), kind, accepted, lo, hi, keep))
    print("crosscheck: %d proofs, %d rejected, %d disagreements" % (checked, rejected, bad))
    # A run that checked nothing, or rejected nothing, would prove nothing.
    if checked < 100 or rejected < 20:
        print("crosscheck: too few proofs or rejections to mean anything")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
