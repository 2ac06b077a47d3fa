"""Polling: launches, requests and page reports arrive asynchronously."""

import time


def wait_for(probe, timeout, message, interval=0.05):
    """Return probe()'s first truthy value, or fail with message (text or callable) after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(message() if callable(message) else message)
        time.sleep(interval)


def holds(probe, until, message, interval=0.1):
    """Check that probe() stays truthy until time.monotonic() reaches `until`; fail as soon as it is not.

    Only for what a timer of the program could still change: `until` comes from that timer."""
    while True:
        if not probe():
            raise AssertionError(message() if callable(message) else message)
        if time.monotonic() >= until:
            return
        time.sleep(interval)
