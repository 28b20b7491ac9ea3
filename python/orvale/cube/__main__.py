"""python3 -m orvale.cube FILE ...: the command line of cube-and-conquer (cli.py)."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], prog="python3 -m orvale.cube"))
