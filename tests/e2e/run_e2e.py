"""Runs one module of end-to-end tests: `run_e2e.py test_<name>`.

In a sanitizer build it fails, and prints the reports, when any program the
tests started reported an error, even if every test passed.
"""
import shutil
import sys
import unittest

import sanitizers


def main(module):
    logs = sanitizers.enable()
    try:
        program = unittest.main(module=module, argv=[sys.argv[0], "-v"], exit=False)
        found = sanitizers.reports(logs)
        for text in found:
            print(f"sanitizer report ({sanitizers.SANITIZER}): {text}", file=sys.stderr)
        return 0 if program.result.wasSuccessful() and not found else 1
    finally:
        if logs is not None:
            shutil.rmtree(logs, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
