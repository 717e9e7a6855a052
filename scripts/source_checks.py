"""What the source checks share: the repository's root and how a check ends."""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent


def report(check, faults, what):
    """Prints each fault and a summary line; answers the exit status (1 when any)."""
    for fault in faults:
        print(fault)
    if faults:
        print(f"{check}: {len(faults)} {what}")
        return 1
    return 0
