// Unit propagation against a plain model of the watch scheme.
//
// The solver's loop is tuned (phases by the distance to the end of the list, separate loops
// before and after the first watcher leaves it, a conflict that leaves the rest of the list in
// place); the model below walks the same scheme in the most direct way.  Both start from the
// same clauses and watch lists; after every propagation the trail, the conflict, the order of
// the literals in every clause and every watch list must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

Lit L(int d) { return mkLit(std::abs(d) - 1, d < 0); }

struct Model {
    struct W {
        int c;      // clause index
        Lit other;  // blocker; the other literal of a binary clause
    };
    std::vector<std::vector<Lit>> cls;
    std::vector<std::vector<W>> watches, watches_bin;  // by toInt of the literal made true
    std::vector<int> val;                              // by toInt: 0 true, 1 false, 2 undefined
    std::vector<Lit> trail;
    int qhead = 0;

    bool isTrue(Lit l) const { return val[toInt(l)] == 0; }
    bool isFalse(Lit l) const { return val[toInt(l)] == 1; }
    void assign(Lit l) {
        val[toInt(l)] = 0;
        val[toInt(~l)] = 1;
        trail.push_back(l);
    }

    // The clause index that conflicts, or -1.
    int propagate() {
        while (qhead < (int)trail.size()) {
            const Lit p = trail[qhead++];
            for (const W& b : watches_bin[toInt(p)]) {
                if (isFalse(b.other)) return b.c;
                if (!isTrue(b.other)) assign(b.other);
            }
            std::vector<W>& ws = watches[toInt(p)];
            const Lit false_lit = ~p;
            size_t i = 0, j = 0;
            int confl = -1;
            while (i < ws.size()) {
                if (isTrue(ws[i].other)) {
                    ws[j++] = ws[i++];
                    continue;
                }
                std::vector<Lit>& c = cls[ws[i].c];
                if (c[0] == false_lit) std::swap(c[0], c[1]);
                const W w{ws[i].c, c[0]};
                i++;
                if (isTrue(c[0])) {
                    ws[j++] = w;
                    continue;
                }
                bool moved = false;
                for (size_t k = 2; k < c.size() && !moved; k++)
                    if (!isFalse(c[k])) {
                        std::swap(c[1], c[k]);
                        watches[toInt(~c[1])].push_back(w);
                        moved = true;
                    }
                if (moved) continue;
                ws[j++] = w;
                if (isFalse(c[0])) {
                    confl = w.c;
                    qhead = (int)trail.size();
                    while (i < ws.size()) ws[j++] = ws[i++];
                } else
                    assign(c[0]);
            }
            ws.resize(j);
            if (confl >= 0) return confl;
        }
        return -1;
    }
};

struct Case {
    const char* name;
    int vars;
    int clauses;
    int min_len, max_len;
    int rounds;
};

// Few variables and many clauses give watch lists far longer than the prefetch distance;
// many variables give lists of a few watchers, all in the tail.  Binary clauses mix in where
// the shortest length is 2.
const Case cases[] = {
    {"long lists, ternary", 14, 160, 3, 3, 60},
    {"long lists, long clauses", 16, 320, 4, 10, 60},
    {"short lists, mixed", 60, 260, 2, 6, 60},
    {"mid lists, mixed", 25, 140, 2, 8, 80},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PropagationModel : public ::testing::TestWithParam<Case> {};

TEST_P(PropagationModel, SameTrailClausesAndWatchLists) {
    const Case& k = GetParam();
    std::mt19937 rng(20270101u + k.vars * 131 + k.clauses);
    std::uniform_int_distribution<int> var_d(1, k.vars), len_d(k.min_len, k.max_len), sign_d(0, 1);
    int conflicts = 0, moves_seen = 0;
    for (int round = 0; round < k.rounds; round++) {
        Solver S;
        S.verbosity = 0;
        for (int v = 0; v < k.vars; v++) S.newVar();
        for (int n = 0; n < k.clauses; n++) {
            std::vector<int> cl;
            const int len = len_d(rng);
            while ((int)cl.size() < len) {
                int v = var_d(rng);
                bool dup = false;
                for (int x : cl) dup |= std::abs(x) == v;
                if (!dup) cl.push_back(sign_d(rng) ? v : -v);
            }
            vec<Lit> ps;
            for (int d : cl) ps.push(L(d));
            ASSERT_TRUE(S.addClause_(ps));
        }
        ASSERT_EQ(S.trail.size(), 0);

        // The model starts from the solver's clauses and lists as attached.
        Model m;
        std::map<CRef, int> index;
        for (int c = 0; c < S.clauses.size(); c++) {
            index[S.clauses[c]] = c;
            const Clause& x = S.ca[S.clauses[c]];
            m.cls.emplace_back();
            for (int q = 0; q < x.size(); q++) m.cls.back().push_back(x[q]);
        }
        m.val.assign(2 * k.vars, 2);
        m.watches.resize(2 * k.vars);
        m.watches_bin.resize(2 * k.vars);
        for (int l = 0; l < 2 * k.vars; l++) {
            const vec<Solver::Watcher>& a = S.watches[toLit(l)];
            for (int q = 0; q < a.size(); q++) m.watches[l].push_back({index.at(a[q].cref), a[q].blocker});
            const vec<Solver::Watcher>& b = S.watches_bin[toLit(l)];
            for (int q = 0; q < b.size(); q++)
                m.watches_bin[l].push_back({index.at(b[q].cref), b[q].blocker});
        }

        for (int step = 0; step < k.vars; step++) {
            const int d = var_d(rng) * (sign_d(rng) ? 1 : -1);
            if (S.value(L(d)) != lbool_Undef) continue;
            S.newDecisionLevel();
            S.uncheckedEnqueue(L(d), S.decisionLevel());
            m.assign(L(d));
            const Lit p = L(d);
            const int listed = S.watches[p].size();

            const CRef cs = S.propagate();
            const int cm = m.propagate();

            ASSERT_EQ(cs == CRef_Undef, cm < 0) << k.name << " round " << round << " step " << step;
            if (cm >= 0) {
                EXPECT_EQ(index.at(cs), cm);
            }
            ASSERT_EQ(S.trail.size(), (int)m.trail.size());
            for (int t = 0; t < S.trail.size(); t++) ASSERT_EQ(S.trail[t], m.trail[t]) << "at " << t;
            EXPECT_EQ(S.qhead, m.qhead);
            for (int c = 0; c < S.clauses.size(); c++) {
                const Clause& x = S.ca[S.clauses[c]];
                for (int q = 0; q < x.size(); q++)
                    ASSERT_EQ(x[q], m.cls[c][q]) << k.name << " clause " << c << " at " << q;
            }
            for (int l = 0; l < 2 * k.vars; l++) {
                const vec<Solver::Watcher>& a = S.watches[toLit(l)];
                ASSERT_EQ(a.size(), (int)m.watches[l].size()) << k.name << " list " << l;
                for (int q = 0; q < a.size(); q++) {
                    ASSERT_EQ(index.at(a[q].cref), m.watches[l][q].c) << "list " << l << " at " << q;
                    ASSERT_EQ(a[q].blocker, m.watches[l][q].other) << "list " << l << " at " << q;
                }
            }
            moves_seen += S.watches[p].size() < listed;
            if (cs != CRef_Undef) {
                conflicts++;
                break;
            }
        }
    }
    // The rounds must reach the cases the loop tells apart.
    EXPECT_GT(conflicts, k.rounds / 4) << k.name;
    EXPECT_GT(moves_seen, k.rounds) << k.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PropagationModel, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string s;
                             for (const char* c = info.param.name; *c; c++)
                                 s += std::isalnum((unsigned char)*c) ? *c : '_';
                             return s;
                         });

}  // namespace
