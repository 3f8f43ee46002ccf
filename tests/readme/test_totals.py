"""The last line of `make test` counts each test as ctest's own summary
does: a small project of one test of each outcome, run by ctest, whose
results tools/run_tests.py counts, against what ctest prints."""
import re
import subprocess
from pathlib import Path

from run_tests import OUTCOMES, Run

# name: (command, properties), one of each outcome ctest knows
CASES = {
    'passes': ('true', ''),
    'fails': ('false', ''),
    'skips_by_its_code': ('sh -c "exit 77"', 'SKIP_RETURN_CODE 77'),
    'skips_by_its_output': ('echo not here', 'SKIP_REGULAR_EXPRESSION "not here"'),
    'disabled': ('true', 'DISABLED ON'),
    'sets_up_and_fails': ('false', 'FIXTURES_SETUP setting'),
    'needs_what_failed': ('true', 'FIXTURES_REQUIRED setting'),
    'has_no_program': ('/nonexistent/program', ''),
}


def ctest_summary(text):
    """{outcome: how many} as ctest's own closing lines say: "out of N"
    leaves the disabled tests out and counts the skipped ones as passed."""
    total = int(re.search(r'tests failed out of (\d+)', text)[1])
    did_not_run = re.findall(r'^\s+\d+ - \S+ \((Skipped|Disabled)\)$',
                             text.split('The following tests did not run:')[-1].split('The following tests FAILED:')[0],
                             re.M)
    failing = re.findall(r'^\s+\d+ - \S+ \((.+)\)$', text.split('The following tests FAILED:')[-1], re.M)
    return {'passed': total - len(failing) - did_not_run.count('Skipped'),
            'failed': len(failing) - failing.count('Not Run'),
            'skipped': len(did_not_run), 'not run': failing.count('Not Run')}


def test_totals_count_as_ctest_counts(tmp_path):
    lines = ['cmake_minimum_required(VERSION 3.25)', 'project(outcomes NONE)', 'enable_testing()']
    for name, (command, properties) in CASES.items():
        lines.append(f'add_test(NAME {name} COMMAND {command})')
        if properties:
            lines.append(f'set_tests_properties({name} PROPERTIES {properties})')
    (tmp_path / 'CMakeLists.txt').write_text('\n'.join(lines) + '\n')
    subprocess.run(['cmake', '-S', str(tmp_path), '-B', str(tmp_path / 'build')], check=True,
                   capture_output=True)
    run = Run('outcomes', 'outcomes', tmp_path / 'ctest.log')
    done = subprocess.run(['ctest', '--test-dir', str(tmp_path / 'build'), '--output-junit', str(run.results)],
                          capture_output=True, text=True)
    assert done.returncode != 0
    counted = run.counts()
    assert counted == ctest_summary(done.stdout), done.stdout
    assert set(counted) == set(OUTCOMES) and all(counted.values()), counted
