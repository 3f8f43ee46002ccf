"""What the release tests share: the check of SHA256SUMS beside a package,
and the front page's check of one download, as a user runs it."""
import hashlib
import shlex
import shutil
import subprocess

from quorl_support.documents import document_block


def check_listed(package):
    """`package` has a line in the SHA256SUMS of its folder, with its sum."""
    lines = (package.parent / 'SHA256SUMS').read_text().splitlines()
    listed = dict(reversed(line.split('  ', 1)) for line in lines)
    assert listed.get(package.name) == hashlib.sha256(package.read_bytes()).hexdigest()


def check_alone(package, folder):
    """The README's command for checking a download, run word for word in
    `folder` holding `package` alone beside a SHA256SUMS that lists it
    among downloads the user did not take: it passes, saying the package
    is OK."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(package, folder)
    others = f'{"0" * 64}  quorl-another-download.zip\n'
    (folder / 'SHA256SUMS').write_text((package.parent / 'SHA256SUMS').read_text() + others)
    (command,) = document_block('sha256sum', 'SHA256SUMS').splitlines()
    done = subprocess.run(shlex.split(command), cwd=folder, capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, f'{package.name}: OK\n'), \
        f'{command}: {done.returncode}\n{done.stdout}{done.stderr}'
