"""Proof assembly: one binary DRUP refutation of FILE out of the proofs of the run's parts.

The proof of an unsatisfiable run is the proof of the splitter or of the probe when either
answered, otherwise the clauses of F as lemmas (each is implied by FILE: a clause of it without
the literals its units falsify, or a unit that unit propagation derives), then the proof of
the whole-formula solve when that answered first (write_whole_proof), otherwise
(write_combined_proof)
  1. the splitter's proof: the preprocessing (resolvents, strengthened clauses), the failed
     literals, the negations of the refuted cubes and of the refuted tree nodes.  Its deletions
     are dropped: they remove original clauses (eliminated variables) that the solves of the
     cubes, which start from F, still use, so they are not deletions of the later database;
  2. for every cube, the proof of its solve (its lemmas are implied by F and the lemmas before
     them), then the negation of the cube, which is then implied by unit propagation.  A
     solver kept by a worker writes one proof over all its solves, a chain of parts: the parts
     of a chain go in the order of its solves, each followed by the negation of its cube, so
     that every lemma still comes after the lemmas it needs and every negation right where
     the solver's clauses imply it.  Deletions are kept only of clauses the same chain added;
     a chain that lost a part (its worker died after the answer, before it arrived) has its
     later cubes solved again, each by a solver of its own (broken_chains);
  3. the negation of every proper prefix of the cubes, longest first: each prefix's two children
     are negated by now, in step 2 or in the splitter's proof, so each is implied by unit
     propagation, down to the empty clause.
"""

import shutil

from ..drup import ADD, DELETE, raw_literals, raw_records, record as drup_record


def write_formula_lemmas(out, clauses):
    """The clauses of F as lemmas, in the order the binary wrote them (its units first): each is
    implied by FILE by unit propagation, and the proofs of the solves on F need them in the
    checker's database, which starts from FILE."""
    out.write(b"".join(drup_record(ADD, c) for c in clauses))


def write_whole_proof(out, clauses, proof):
    """The refutation of FILE from the proof of the whole-formula solve on F."""
    write_formula_lemmas(out, clauses)
    out.write(proof)


def write_combined_proof(out, clauses, splitter_proof, cube_proofs, cubes):
    """The refutation of FILE from F's clauses, the splitter's proof (a file) and the proofs of
    the cubes.  cube_proofs[i] is the proof part of cubes[i]: (chain, seq, bytes), a part of the
    proof of one solver (the chain), seq-th among its solves; a solver of its own gives a chain
    of one part."""
    write_formula_lemmas(out, clauses)
    with open(splitter_proof, "rb") as f:
        out.write(b"".join(r + b"\0" for r in raw_records(f.read()) if r[0] == ADD))
    chains = {}
    for cube, (chain, seq, data) in zip(cubes, cube_proofs):
        chains.setdefault(chain, []).append((seq, data, cube))
    for parts in chains.values():
        parts.sort(key=lambda p: p[0])
        records = [raw_records(data) for _, data, _ in parts]
        if all(r[0] == ADD for rs in records for r in rs):
            # Nothing deleted (the binary backend's parts): the parts pass through as they are.
            for (_, data, cube) in parts:
                out.write(data)
                out.write(drup_record(ADD, [-l for l in cube]))
            continue
        # A clause is the set of its literals: the deletion of a clause may list them in
        # another order than its addition did.
        added = {}
        for (_, _, cube), rs in zip(parts, records):
            kept = []
            for r in rs:
                key = frozenset(raw_literals(r))
                if r[0] == ADD:
                    added[key] = added.get(key, 0) + 1
                    kept.append(r)
                elif r[0] == DELETE and added.get(key, 0) > 0:
                    added[key] -= 1
                    kept.append(r)
            out.write(b"".join(r + b"\0" for r in kept))
            out.write(drup_record(ADD, [-l for l in cube]))
    prefixes = set()
    for cube in cubes:
        for k in range(1, len(cube)):
            prefixes.add(tuple(cube[:k]))
    for p in sorted(prefixes, key=len, reverse=True):
        out.write(drup_record(ADD, [-l for l in p]))
    out.write(drup_record(ADD, []))


def broken_chains(proofs):
    """The indices of the cubes whose proof part follows a missing part of its chain (seq
    numbers 0, 1, ... of a chain must all be there up to it)."""
    chains = {}
    for i, p in enumerate(proofs):
        if p is not None:
            chains.setdefault(p[0], []).append((p[1], i))
    broken = []
    for parts in chains.values():
        parts.sort()
        for k, (seq, i) in enumerate(parts):
            if seq != k:
                broken.extend(j for _, j in parts[k:])
                break
    return broken


def widened_cube_proof(data, cube):
    """The proof of a solve of F plus the cube's literals as unit clauses (the binary backend),
    made a proof on F alone.  Each lemma L, widened to L | ~cube, is implied by F alone (what
    follows from F and the units follows from F under the cube), and unit propagation still
    derives it: the literals of the cube, assigned true by the negation of the widened lemma,
    play the part of the units.  The lemmas that contain a literal of the cube are satisfied by
    it and left out.  All deletions are left out: the solver deletes reasons of level-0
    assignments, which a checker keeps as long as they are reasons, but a widened clause is no
    reason at level 0, so its deletion would be carried out."""
    # The negation of the cube, encoded, goes in before each kept lemma's terminator.
    widen = drup_record(ADD, [-l for l in cube])[1:]
    in_cube = set(raw_literals(drup_record(ADD, cube)[:-1]))
    kept = [r for r in raw_records(data) if r[0] == ADD and in_cube.isdisjoint(raw_literals(r))]
    return b"".join(r + widen for r in kept)


def copy_proof(path):
    """The proof writer (a function of the open output file) that copies the proof at path."""
    def write(out):
        with open(path, "rb") as f:
            shutil.copyfileobj(f, out)
    return write
