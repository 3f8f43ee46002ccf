#!/usr/bin/env python3
"""Run every tree's tests for `make test`, side by side, and total them.

Every tree runs even when another fails, so one run shows every failure.
The trees test at once, each with its share of the cores (--jobs, the
Makefile's JOBS): the Wine tree with all of them (its tests mostly wait on
Wine and their X servers), the host tree (its sanitized long runs busy a
core each) with half, the linux and web trees (the web tree's browsers)
with a sixth, the fuzzer's one 30 s run alone. The hostile shells run the
host and win32 trees' tests again, and write where those tests write, so
they start once both trees are done. Each tree's log is printed once it has
ended, in that order, a line per test's result (ctest's "Start" lines left
out) and failures in full; the last line totals every tree, from the
results each wrote in JUnit's form beside its log:

    Total: 410 passed, 0 failed, 0 skipped, 0 not run in 3 min 38 s

    run_tests.py [--jobs N] [--since UNIX-TIME]
"""
import argparse
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from pathlib import Path

from quorl_support import BUILD, REPO

START_LINE = re.compile(r'^ *Start +[0-9]+: ')


@dataclass
class Run:
    """One `ctest --preset` run, its log and its results (JUnit's XML beside it)."""
    preset: str
    heading: str
    log: Path
    share: int = 0  # a 1/share of the jobs; 0: one test at a time
    jobs: int = 0  # so many jobs, whatever the share

    @property
    def results(self):
        return self.log.with_suffix('.xml')

    def start(self, jobs):
        count = self.jobs or (max(jobs // self.share, 1) if self.share else 0)
        self.results.unlink(missing_ok=True)
        with open(self.log, 'wb') as log:
            return subprocess.Popen(['ctest', '--preset', self.preset, *(['-j', str(count)] * bool(count)),
                                     '--output-junit', str(self.results)],
                                    cwd=REPO, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def show(self):
        print(f'== {self.heading} ({self.log.relative_to(REPO)})', flush=True)
        with open(self.log, errors='replace') as log:
            sys.stdout.writelines(line for line in log if not START_LINE.match(line))
        sys.stdout.flush()

    def counts(self):
        """{outcome: how many tests}, from the results ctest wrote."""
        found = dict.fromkeys(OUTCOMES, 0)
        for case in ElementTree.parse(self.results).iter('testcase'):
            found[outcome(case)] += 1
        return found


def outcome(case):
    """A test's outcome as ctest's summary counts it: a test skipped by its
    own return code or output, or disabled, is skipped; one that could not
    run (a fixture failed, no program) is not run, and fails the tree."""
    status = case.get('status')
    if status == 'notrun':
        skipped = case.find('skipped')
        reason = skipped.get('message', '') if skipped is not None else ''
        return 'skipped' if reason.startswith('SKIP_') else 'not run'
    return {'run': 'passed', 'fail': 'failed', 'disabled': 'skipped'}[status]


OUTCOMES = ['passed', 'failed', 'skipped', 'not run']


def tree(preset, share):
    return Run(preset, f'{preset} tree', BUILD / preset / 'ctest.log', share)


HOST, WIN32, LINUX, WEB, FUZZ = tree('host', 2), tree('win32', 1), tree('linux', 6), tree('web', 6), tree('fuzz', 0)
HOSTILE = Run('hostile', "hostile shells (the host and win32 trees' tests again, in a Wine user's shell "
              'and at an odd path)', BUILD / 'host' / 'hostile.log', jobs=2)
# Shown in this order; the hostile shells start when their turn comes,
# once the trees they test again are done.
SHOWN = [HOST, WIN32, HOSTILE, LINUX, WEB, FUZZ]


def duration(seconds):
    minutes, seconds = divmod(round(seconds), 60)
    return f'{minutes} min {seconds} s' if minutes else f'{seconds} s'


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--jobs', type=int, default=1, help='the cores to share out (default 1)')
    parser.add_argument('--since', type=float, default=time.time(),
                        help='when `make test` started, for the total time (default: now)')
    opts = parser.parse_args(argv)
    running = {run.preset: run.start(opts.jobs) for run in SHOWN if run is not HOSTILE}
    codes = {}
    for run in SHOWN:
        codes[run.preset] = (running.get(run.preset) or run.start(opts.jobs)).wait()
        run.show()

    totals, unfinished = dict.fromkeys(OUTCOMES, 0), []
    for run in SHOWN:
        try:
            for name, count in run.counts().items():
                totals[name] += count
        except (OSError, ElementTree.ParseError):
            unfinished.append(f'{run.preset} (ctest ended with {codes[run.preset]} and wrote no results)')
    tail = f'; no results from {", ".join(unfinished)}' if unfinished else ''
    print(f'Total: {", ".join(f"{totals[name]} {name}" for name in OUTCOMES)} '
          f'in {duration(time.time() - opts.since)}{tail}', flush=True)
    return 1 if totals['failed'] or totals['not run'] or unfinished or any(codes.values()) else 0


if __name__ == '__main__':
    sys.exit(main())
