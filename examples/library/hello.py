from orvale import Solver
with Solver(bootstrap_with=[[1, 2], [-1]]) as s:
    print(s.solve(), s.get_model())            # True [-1, 2]
    print(s.solve(assumptions=[-2]), s.get_core())  # False [-2]
