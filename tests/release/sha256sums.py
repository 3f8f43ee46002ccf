"""What the release tests share: the check of SHA256SUMS beside a package."""
import hashlib


def check_listed(package):
    """`package` has a line in the SHA256SUMS of its folder, with its sum."""
    lines = (package.parent / 'SHA256SUMS').read_text().splitlines()
    listed = dict(reversed(line.split('  ', 1)) for line in lines)
    assert listed.get(package.name) == hashlib.sha256(package.read_bytes()).hexdigest()
