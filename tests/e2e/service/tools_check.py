#!/usr/bin/python3
"""Checks the stand-in system tools against release files: they pass what the service builds and
refuse what it did not (another key, another team, changed content, no notarisation, an unsealed
or linked file), mount and unmount the disk image for real, find open executables, and hold the
crash step's bundle check only at its agreed point.

    tools_check.py TOOLS_FOLDER

Run as root in a private mount namespace (self_check.sh does). Prints one line per failed check
and a summary; exit status 0 only when every check passed.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_release  # noqa: E402
from check_report import CheckReport  # noqa: E402

TEAM = vesk_release.TEAM_ID
IDENTIFIER = vesk_release.PRODUCT["bundleIdentifier"]
IMAGE_REQUIREMENT = 'anchor apple generic and certificate leaf[subject.OU] = "%s"' % TEAM
BUNDLE_REQUIREMENT = 'anchor apple generic and identifier "%s" and certificate leaf[subject.OU] = "%s"' \
    % (IDENTIFIER, TEAM)

check = CheckReport("tools check")


class Tools:
    def __init__(self, folder):
        self.folder = folder

    def run(self, tool, *arguments):
        # The application starts the tools with nothing but LC_ALL=C and a fixed PATH.
        result = subprocess.run([os.path.join(self.folder, tool)] + list(arguments), capture_output=True, text=True,
                                env={"LC_ALL": "C"}, stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stdout + result.stderr


def write_entries(root, entries):
    for path, content in sorted(entries.items()):
        target = os.path.join(root, path)
        if content is None:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(content)
            os.chmod(target, 0o755 if "/MacOS/" in path else 0o644)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)
    return path


def bundle(key, folder, version="1.0.0", team=TEAM):
    entries = vesk_release.signed_bundle(key, IDENTIFIER, "Marrow Compressor", version, "BNDL",
                                         "check %s" % version, team)
    write_entries(folder, entries)
    return folder


def images_and_packages(tools, code_key, foreign_key, scratch):
    package_entries = {"Distribution": b"<installer-gui-script/>\n",
                       "A.pkg/Payload/Marrow Compressor.vst3/Contents/Info.plist": b"x"}

    def package(key=code_key, **options):
        return vesk_release.signed_archive(key, "package", package_entries, "Developer ID Installer", **options)

    def image(key=code_key, content=None, **options):
        entries = {"Marrow Compressor.pkg": content or package()}
        return vesk_release.signed_archive(key, "image", entries, "Developer ID Application", **options)

    genuine = write(os.path.join(scratch, "genuine.dmg"), image())
    status, output = tools.run("codesign", "--verify", "--strict", "-R", IMAGE_REQUIREMENT, genuine)
    check(status == 0, "codesign passes the service's image: " + output)
    status, output = tools.run("spctl", "--assess", "--type", "open", "--context", "context:primary-signature",
                               "--verbose=4", genuine)
    check(status == 0 and "source=Notarized Developer ID" in output, "spctl accepts the service's image")
    status, output = tools.run("hdiutil", "verify", genuine)
    check(status == 0, "hdiutil verifies the service's image")
    status, output = tools.run("codesign", "--verify", "--strict", "-R",
                               IMAGE_REQUIREMENT.replace(TEAM, "QFOTHER123"), genuine)
    check(status == 3, "codesign refuses a requirement naming another team")

    foreign = write(os.path.join(scratch, "foreign.dmg"), image(foreign_key))
    status, _ = tools.run("codesign", "--verify", "--strict", "-R", IMAGE_REQUIREMENT, foreign)
    check(status == 1, "codesign refuses an image signed with another key")
    status, output = tools.run("spctl", "--assess", "--type", "open", "--context", "context:primary-signature",
                               "--verbose=4", foreign)
    check(status == 3 and "source=Notarized Developer ID" not in output, "spctl rejects an image of another key")

    other_team = write(os.path.join(scratch, "team.dmg"), image(team="QFOTHER123"))
    status, _ = tools.run("codesign", "--verify", "--strict", "-R", IMAGE_REQUIREMENT, other_team)
    check(status == 3, "codesign refuses an image of another team")

    data = bytearray(image())
    marker = data.find(b"<installer-gui-script/>")
    data[marker + 1] ^= 0x20  # one byte of the content, inside its tar
    changed = write(os.path.join(scratch, "changed.dmg"), bytes(data))
    status, _ = tools.run("hdiutil", "verify", changed)
    check(status == 1, "hdiutil verify finds a changed image")
    status, _ = tools.run("codesign", "--verify", "--strict", "-R", IMAGE_REQUIREMENT, changed)
    check(status == 1, "codesign refuses a changed image")

    unnotarized = write(os.path.join(scratch, "unnotarized.dmg"), image(notarized=False))
    status, output = tools.run("spctl", "--assess", "--type", "open", "--context", "context:primary-signature",
                               "--verbose=4", unnotarized)
    check(status == 3 and "Unnotarized" in output, "spctl rejects an image without notarisation")

    genuine_package = write(os.path.join(scratch, "genuine.pkg"), package())
    status, output = tools.run("pkgutil", "--check-signature", genuine_package)
    check(status == 0 and "    1. Developer ID Installer: Quillfen Audio Ltd (%s)\n" % TEAM in output,
          "pkgutil names the installer certificate of the team")
    status, output = tools.run("spctl", "--assess", "--type", "install", "--verbose=4", genuine_package)
    check(status == 0 and "source=Notarized Developer ID" in output, "spctl accepts the service's package")
    foreign_package = write(os.path.join(scratch, "foreign.pkg"), package(foreign_key))
    status, output = tools.run("pkgutil", "--check-signature", foreign_package)
    check(status == 1 and "Developer ID Installer" not in output, "pkgutil refuses a package of another key")
    unnotarized_package = write(os.path.join(scratch, "unnotarized.pkg"), package(notarized=False))
    status, _ = tools.run("spctl", "--assess", "--type", "install", "--verbose=4", unnotarized_package)
    check(status == 3, "spctl rejects a package without notarisation")

    expanded = os.path.join(scratch, "expanded")
    status, _ = tools.run("pkgutil", "--expand-full", genuine_package, expanded)
    check(status == 0 and os.path.isfile(os.path.join(expanded, "A.pkg/Payload/Marrow Compressor.vst3/Contents/"
                                                                  "Info.plist")), "pkgutil expands the package")
    status, _ = tools.run("pkgutil", "--expand-full", genuine_package, expanded)
    check(status == 1, "pkgutil does not expand into an existing folder")

    mount_point = os.path.join(scratch, "mounted")
    os.mkdir(mount_point)
    status, output = tools.run("hdiutil", "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                               mount_point, genuine)
    check(status == 0 and os.path.ismount(mount_point)
          and os.listdir(mount_point) == ["Marrow Compressor.pkg"], "hdiutil attach mounts the image: " + output)
    check(not _writable(mount_point), "the attached image is read-only")
    status, _ = tools.run("hdiutil", "detach", mount_point)
    check(status == 0 and not os.path.ismount(mount_point), "hdiutil detach unmounts it")
    status, _ = tools.run("hdiutil", "detach", mount_point)
    check(status != 0, "detaching a folder that is not mounted fails")
    status, _ = tools.run("hdiutil", "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                          mount_point, changed)
    check(status == 1 and not os.path.ismount(mount_point), "hdiutil refuses to attach a changed image")


def _writable(folder):
    try:
        with open(os.path.join(folder, "probe"), "w"):
            return True
    except OSError:
        return False


def bundles(tools, code_key, foreign_key, scratch):
    genuine = bundle(code_key, os.path.join(scratch, "genuine.vst3"))
    status, output = tools.run("codesign", "--verify", "--deep", "--strict", "--all-architectures", "-R",
                               BUNDLE_REQUIREMENT, genuine)
    check(status == 0, "codesign passes the service's bundle: " + output)
    status, _ = tools.run("codesign", "--verify", "--deep", "--strict", "--all-architectures", "-R",
                          BUNDLE_REQUIREMENT.replace("marrow-comp", "lumen-eq"), genuine)
    check(status == 3, "codesign refuses a requirement naming another identifier")

    foreign = bundle(foreign_key, os.path.join(scratch, "foreign.vst3"))
    status, _ = tools.run("codesign", "--verify", "--deep", "--strict", "-R", BUNDLE_REQUIREMENT, foreign)
    check(status == 1, "codesign refuses a bundle signed with another key")

    for change, what in ((lambda b: write(os.path.join(b, "Contents/Resources/extra"), b"x"), "an added file"),
                         (lambda b: os.remove(os.path.join(b, "Contents/Resources/QuillfenRelease.plist")),
                          "a removed file"),
                         (lambda b: write(os.path.join(b, "Contents/MacOS/Marrow Compressor"), b"\xca\xfe"),
                          "a changed executable"),
                         (lambda b: os.symlink("Info.plist", os.path.join(b, "Contents/link")), "a link"),
                         (lambda b: os.mkdir(os.path.join(b, "Contents/Frameworks")), "an added folder")):
        copy = os.path.join(scratch, "changed.vst3")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(genuine, copy)
        change(copy)
        status, output = tools.run("codesign", "--verify", "--deep", "--strict", "-R", BUNDLE_REQUIREMENT, copy)
        check(status == 1, "codesign refuses a bundle with " + what + " (%d %s)" % (status, output.strip()))
    status, output = tools.run("codesign", "--verify", "--deep", "--strict", "-R", BUNDLE_REQUIREMENT, scratch)
    check(status == 1 and "not signed at all" in output, "codesign refuses a folder without a signature")


def open_files(tools, scratch):
    executable = os.path.join(scratch, "Host.app/Contents/MacOS/Host")
    os.makedirs(os.path.dirname(executable))
    shutil.copy("/bin/sleep", executable)
    idle = os.path.join(scratch, "idle")
    write(idle, b"x")
    status, output = tools.run("lsof", "-n", "-P", "-Fpn", "--", executable, idle)
    check(status == 1 and output == "", "lsof reports nothing when no process has the files open")
    process = subprocess.Popen([executable, "30"])
    try:
        time.sleep(0.2)
        status, output = tools.run("lsof", "-n", "-P", "-Fpn", "--", idle, executable)
        check(status == 0 and output == "p%d\nn%s\n" % (process.pid, executable),
              "lsof names the process running the executable: %r" % output)
    finally:
        process.kill()
        process.wait()
    status, output = tools.run("lsof", "-n", "-P", "-Fpn", "--", os.path.join(scratch, "missing"))
    check(output != "", "lsof never reports a missing file as idle")


def hold(tools, code_key, scratch):
    """The hold point: a prepared bundle checked while the undo record exists and another format
    of the record is already exchanged; nowhere else."""
    home = os.path.join(scratch, "home")
    vst3 = os.path.join(home, "Library/Audio/Plug-Ins/VST3")
    apps = os.path.join(home, "Applications")
    state = os.path.join(home, "Library/Application Support/Quillfen Audio/VeskUpdates")
    for folder in (vst3, apps, state):
        os.makedirs(folder)
    prepared = bundle(code_key, os.path.join(vst3, ".Marrow Compressor.vst3.next"), "1.1.0")
    bundle(code_key, os.path.join(vst3, "Marrow Compressor.vst3"), "1.0.0")
    application = bundle(code_key, os.path.join(apps, "Marrow Compressor.app"), "1.0.0")
    record = os.path.join(state, "marrow-comp.transaction")
    hold_file = os.path.join(tools.folder, "hold")
    held_file = os.path.join(tools.folder, "held")
    arguments = ("--verify", "--deep", "--strict", "--all-architectures", "-R", BUNDLE_REQUIREMENT, prepared)

    def holds():
        process = subprocess.Popen([os.path.join(tools.folder, "codesign")] + list(arguments), env={"LC_ALL": "C"},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while process.poll() is None and not os.path.exists(held_file) and time.monotonic() < deadline:
            time.sleep(0.02)
        if process.poll() is not None:
            return False, process.returncode
        time.sleep(0.1)  # "held" is renamed into place whole; the process has become the sleeper
        held = os.path.exists(held_file) and int(open(held_file).read()) == process.pid
        process.kill()
        process.wait()
        os.remove(held_file)
        return held, None

    write(hold_file, b"")
    write(record, b"2 undo 3 1\n")
    check(holds() == (False, 0), "no hold before any bundle of the record is exchanged")
    shutil.rmtree(application)
    bundle(code_key, application, "1.1.0")
    write(record, b"2 commit 3 1\n")
    check(holds() == (False, 0), "no hold with a commit record")
    write(record, b"2 undo 3 1\n")
    os.remove(hold_file)
    check(holds() == (False, 0), "no hold without the hold file")
    write(hold_file, b"")
    check(holds() == (True, None), "the check of the second prepared bundle holds and names its process")
    os.remove(hold_file)


def main():
    tools = Tools(os.path.abspath(sys.argv[1]))
    with tempfile.TemporaryDirectory() as scratch:
        code_key = vesk_release.Ed25519Key(vesk_release.CODE_KEY_SEED, scratch)
        foreign_key = vesk_release.Ed25519Key("some other signer", scratch)
        for group in (images_and_packages, bundles):
            folder = os.path.join(scratch, group.__name__)
            os.mkdir(folder)
            group(tools, code_key, foreign_key, folder)
        os.mkdir(os.path.join(scratch, "open"))
        open_files(tools, os.path.join(scratch, "open"))
        os.mkdir(os.path.join(scratch, "hold"))
        hold(tools, code_key, os.path.join(scratch, "hold"))
    return check.summary()


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
