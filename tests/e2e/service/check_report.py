"""The pass/fail bookkeeping of the end-to-end checks: one line per failed check, then a summary."""


class CheckReport:
    def __init__(self, name):
        self.name = name
        self.count = 0
        self.failures = []

    def __call__(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)
            print("FAIL: " + what, flush=True)
        return condition

    def summary(self):
        """Prints the summary line; the exit status of the check."""
        print("%s: %d checks, %d failed" % (self.name, self.count, len(self.failures)), flush=True)
        return 0 if not self.failures else 1
