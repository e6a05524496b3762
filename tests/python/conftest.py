"""Fixtures of the Python hosts' tests (see machine.py)."""

import pytest

import machine  # first: it names the platform root before anything loads the platform


@pytest.fixture(scope="session", autouse=True)
def prepared_machine():
    return machine.set_up()
