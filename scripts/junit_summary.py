"""Adds up JUnit XML reports and prints one line: "N passed, N failed" (", N skipped").

  junit_summary.py [--inner DIR] REPORT [[--inner DIR] REPORT ...]

Some CTest cases run a whole suite of their own (an end-to-end file under `node --test`, the
real-site suite): they write their own report into DIR, named after the CTest case (NAME.xml).
With `--inner DIR` before a report, each case of that report that has such a file counts as the
cases the file holds, so that a case skipped inside the suite counts as skipped (and, under CI,
failed) instead of reading as one passed case. A CTest case that failed while its own report
shows no failure (a crash, a time-out) still counts as one failure.

Every report named on the command line is expected to hold cases: a missing or unreadable report,
or one with no case at all, is a suite that did not run and counts as one failure. A case that
did not run for any reason other than its own skip (CTest's "notrun" for an executable that was
never built, a failed fixture) counts as failed. A case that skipped itself is listed loudly; under
CI (CI=true) it counts as failed, since a skipped case proves nothing.
"""
import os
import sys
import xml.etree.ElementTree as ET

# CTest's <skipped message> when the test itself asked to be skipped; any other "notrun" means the
# test could not be started.
OWN_SKIP_MESSAGES = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE=")


def under_ci():
    return os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


def skip_reason(case):
    """The reason a skipped case gave: GoogleTest prints it on the line after "Skipped"."""
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
    # GoogleTest's own report: "file:line" and the reason on the lines of the message.
    lines = [line.strip() for line in message.splitlines() if line.strip()]
    return lines[-1] if lines else "no reason given"


def case_name(case):
    classname, name = case.get("classname", ""), case.get("name", "")
    return name if not classname or classname == name else f"{classname} > {name}"


# How much of a failed case's own output is printed with the summary: enough to see why it failed
# when only the end of the run's output is kept (as a CI log may be).
FAILURE_TAIL_LINES = 30
FAILURES_SHOWN = 5


def failure_tail(case):
    """The end of what a failed case printed, and its failure message."""
    text = case.findtext("system-out") or ""
    for tag in ("failure", "error"):
        node = case.find(tag)
        if node is not None:
            text += "\n" + (node.get("message") or "") + "\n" + (node.text or "")
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-FAILURE_TAIL_LINES:]


def is_failure(case):
    return case.find("failure") is not None or case.find("error") is not None


def inner_cases(case, inner_dir, problems):
    """The cases of the suite that `case` ran, from its own report in `inner_dir`, or None."""
    if not inner_dir:
        return None
    path = os.path.join(inner_dir, case.get("name", "") + ".xml")
    if not os.path.exists(path):
        return None
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        problems.append(f"unreadable report of {case_name(case)} at {path} ({error})")
        return None
    return [(inner, case.get("name", "")) for inner in root.iter("testcase")]


def parse_arguments(argv):
    """[(report, inner report folder or None)] from the command line."""
    reports, inner_dir, args = [], None, list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--inner" and args:
            inner_dir = args.pop(0)
            continue
        reports.append((arg, inner_dir))
        inner_dir = None
    return reports


def main(argv):
    passed = failed = 0
    skipped, problems, failures = [], [], []
    for path, inner_dir in parse_arguments(argv):
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as error:
            problems.append(f"no test report at {path} ({error}): the suite did not run")
            continue
        cases = list(root.iter("testcase"))
        if not cases:
            problems.append(f"no test cases in {path}: the suite ran nothing")
            continue
        counted = []
        for case in cases:
            inner = inner_cases(case, inner_dir, problems)
            if inner is None:
                counted.append((case, None))
                continue
            counted.extend(inner)
            # The suite's process failed although no case of its report did: that failure counts.
            if (is_failure(case) or case.get("status") == "notrun") and not any(is_failure(c) for c, _ in inner):
                counted.append((case, None))
        for case, suite in counted:
            status = case.get("status")
            skip = case.find("skipped")
            name = case_name(case) if suite is None else f"{suite} > {case.get('name', '')}"
            if is_failure(case):
                failed += 1
                failures.append(case)
            elif status == "notrun" and not (
                skip is not None and skip.get("message", "").startswith(OWN_SKIP_MESSAGES)
            ):
                failed += 1
                why = skip.get("message") if skip is not None else "not run"
                problems.append(f"did not run: {name}: {why}")
            elif skip is not None or status in ("notrun", "disabled"):
                skipped.append(f"{name}: {skip_reason(case)}")
            else:
                passed += 1

    failed += sum(1 for p in problems if not p.startswith("did not run: "))
    for case in failures[:FAILURES_SHOWN]:
        print(f"-- failed: {case_name(case)} (the end of its output)")
        for line in failure_tail(case):
            print(f"   {line}")
    if len(failures) > FAILURES_SHOWN:
        print(f"-- and {len(failures) - FAILURES_SHOWN} more failed case(s): see the suites' logs above")
    for problem in problems:
        print(problem)
    if skipped:
        verdict = "under CI=true each would fail the run" if not under_ci() else "CI=true: each counts as failed"
        print(f"!! {len(skipped)} test case(s) SKIPPED, so they proved nothing ({verdict}):")
        for line in skipped:
            print(f"!!   skipped: {line}")
        if under_ci():
            failed += len(skipped)
    line = f"{passed} passed, {failed} failed"
    if skipped and not under_ci():
        line += f", {len(skipped)} skipped"
    print(line)
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
