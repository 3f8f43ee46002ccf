"""What the hack's reliability tests are given on their command line: the
sanitized hack, and the program that counts its X resources."""
from quorl_support.testing import add_files, file_fixture

FILES = {'hack': 'quorl of the host tree (ASan, UBSan)',
         'x_client_resources': "x_client_resources: a client's X resources, as the server counts them"}


def pytest_addoption(parser):
    add_files(parser, FILES)


hack, x_client_resources = map(file_fixture, FILES)
