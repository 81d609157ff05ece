"""Release files for the end-to-end run: signing keys from fixed seeds, signed release approvals,
and the release of one product as a disk image holding an installer package.

The file formats are the ones the stand-in system tools in tests/e2e/tools read:

- disk image (.dmg): a tar archive of three members, "image.tar" (the files the mounted image
  shows), "image.info" (a signed statement naming the team, the signer, the notarisation and the
  SHA-256 of image.tar) and "image.sig" (base64 of the Ed25519 signature of image.info);
- installer package (.pkg): the same with "package.tar" (the tree an expansion writes: one
  component package per format, each with its bundle below "Payload"), "package.info" and
  "package.sig";
- bundle signature: "Contents/_CodeSignature/CodeResources" (identity lines, then one line per
  entry of the bundle in byte order of its "./" path: "dir PATH" or "file SHA256 PATH") and
  "Contents/_CodeSignature/CodeSignature" (base64 of the Ed25519 signature of CodeResources).

Signatures are made with the openssl command (the standard library has no Ed25519). The keys come
from fixed seeds, so nothing secret is stored anywhere; the seeds only make the run repeatable.
"""

import base64
import hashlib
import io
import json
import os
import re
import subprocess
import tarfile
import tempfile

RELEASE_KEY_SEED = "quillfen vesk end-to-end release key"
RELEASE_KEY_ID = "release-e2e"
CODE_KEY_SEED = "quillfen vesk end-to-end code signing key"
TEAM_ID = "QFVESKE2E1"
SIGNER = "Quillfen Audio Ltd"

# The product the run installs, with its table values (bundle name and identifier).
PRODUCT = {
    "sku": "marrow-comp",
    "displayName": "Marrow Compressor",
    "bundleName": "Marrow Compressor",
    "bundleIdentifier": "com.quillfenaudio.plugins.marrow-comp",
    "fileStem": "MarrowCompressor",
}

# Every published product code, in table order.
PUBLISHED_PRODUCTS = [
    "marrow-comp", "lumen-eq", "cinder-drive", "halden-verb",
    "ferrule-delay", "sorrel-synth", "tallow-tape", "bracken-gate",
]
KNOWN_PRODUCTS = PUBLISHED_PRODUCTS + ["wicket-meter", "osier-tuner"]

VERSION_PATTERN = re.compile(r"[0-9]+\.[0-9]+\.[0-9]+(-[A-Za-z0-9.-]+)?")

_PKCS8_ED25519_PREFIX = bytes.fromhex("302e020100300506032b657004220420")
_FIXED_MTIME = 1767225600  # 2026-01-01, so the same version always builds the same bytes
_CPU_ARM64 = 0x0100000C
_CPU_X86_64 = 0x01000007


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


class Ed25519Key:
    """An Ed25519 key made from the SHA-256 of a fixed text; private DER kept in `folder`."""

    def __init__(self, seed_text, folder):
        self.path = os.path.join(folder, hashlib.sha256(seed_text.encode()).hexdigest()[:12] + ".der")
        der = _PKCS8_ED25519_PREFIX + hashlib.sha256(seed_text.encode()).digest()
        descriptor = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(descriptor, "wb") as out:
            out.write(der)
        public = subprocess.run(
            ["openssl", "pkey", "-inform", "DER", "-in", self.path, "-pubout", "-outform", "DER"],
            check=True, capture_output=True).stdout
        if len(public) != 44:
            raise RuntimeError("unexpected Ed25519 public key from openssl")
        self.public = public[-32:]

    def sign(self, message):
        with tempfile.NamedTemporaryFile(dir=os.path.dirname(self.path)) as data:
            data.write(message)
            data.flush()
            signature = subprocess.run(
                ["openssl", "pkeyutl", "-sign", "-keyform", "DER", "-inkey", self.path, "-rawin", "-in", data.name],
                check=True, capture_output=True).stdout
        if len(signature) != 64:
            raise RuntimeError("unexpected Ed25519 signature from openssl")
        return signature


def trusted_key_text(release_key):
    return json.dumps({RELEASE_KEY_ID: release_key.public.hex()}, separators=(",", ":"))


def approval_token(release_key, sku, version, sequence, size, digest, storage_key):
    """The signed approval: compact payload, exactly eleven members."""
    payload = ('{"v":1,"typ":"release","platform":"macos-universal","notarized":true,'
               '"sequence":%d,"sizeBytes":%d,"kid":"%s","sku":"%s","version":"%s","sha256":"%s",'
               '"storageKey":"%s"}' % (sequence, size, RELEASE_KEY_ID, sku, version, digest, storage_key))
    data = payload.encode("ascii")
    return b64url(data) + "." + b64url(release_key.sign(data))


# --- Bundles -----------------------------------------------------------------------------------

def _plist(pairs):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
             '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', "<dict>"]
    for key, value in pairs:
        lines.append("\t<key>%s</key>" % key)
        lines.append("\t<string>%s</string>" % value)
    lines += ["</dict>", "</plist>", ""]
    return "\n".join(lines).encode("utf-8")


def _universal_executable(label):
    """A fat header naming arm64 and x86_64, then a line telling which build this is."""
    data = bytearray()
    data += (0xCAFEBABE).to_bytes(4, "big") + (2).to_bytes(4, "big")
    offset = 0x4000
    for cpu in (_CPU_ARM64, _CPU_X86_64):
        for value in (cpu, 0, offset, 0x1000, 14):
            data += value.to_bytes(4, "big")
        offset += 0x4000
    data += b"\0" * 64
    data += label.encode("ascii") + b"\n"
    return bytes(data)


def code_listing(entries):
    """The entry lines of a bundle signature. `entries` maps a path relative to the bundle
    ("Contents/Info.plist") to file bytes, or None for a folder."""
    lines = []
    for path in sorted(("./" + p for p in entries), key=lambda p: p.encode("utf-8")):
        content = entries[path[2:]]
        if content is None:
            lines.append("dir %s\n" % path)
        else:
            lines.append("file %s %s\n" % (sha256_hex(content), path))
    return "".join(lines)


def signed_bundle(code_key, identifier, executable, version, package_type, label, team=TEAM_ID):
    """The entries of one signed bundle (relative path -> bytes, None for a folder)."""
    entries = {
        "Contents": None,
        "Contents/MacOS": None,
        "Contents/Resources": None,
        "Contents/Info.plist": _plist([
            ("CFBundleDevelopmentRegion", "en"),
            ("CFBundleExecutable", executable),
            ("CFBundleIdentifier", identifier),
            ("CFBundleName", executable),
            ("CFBundlePackageType", package_type),
            ("CFBundleShortVersionString", version),
            ("CFBundleVersion", version),
        ]),
        "Contents/MacOS/" + executable: _universal_executable(label),
        "Contents/Resources/QuillfenRelease.plist": _plist([
            ("Schema", "quillfen.bundle-provenance.v1"),
            ("BundleIdentifier", identifier),
            ("ProductVersion", version),
        ]),
    }
    resources = ("vesk-code-signature 1\n"
                 "identifier %s\n"
                 "team %s\n"
                 "authority Developer ID Application: %s (%s)\n" % (identifier, team, SIGNER, team)
                 + code_listing(entries)).encode("utf-8")
    entries["Contents/_CodeSignature"] = None
    entries["Contents/_CodeSignature/CodeResources"] = resources
    entries["Contents/_CodeSignature/CodeSignature"] = base64.b64encode(code_key.sign(resources)) + b"\n"
    return entries


# --- Archives ----------------------------------------------------------------------------------

def _tar(entries):
    """A deterministic tar of `entries` (path -> bytes, None for a folder); folders are added
    for every parent, executables under Contents/MacOS get mode 0755."""
    folders = set()
    for path, content in entries.items():
        parts = path.split("/")
        for depth in range(1, len(parts)):
            folders.add("/".join(parts[:depth]))
        if content is None:
            folders.add(path)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for path in sorted(folders | set(entries)):
            info = tarfile.TarInfo(path)
            info.mtime = _FIXED_MTIME
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            content = entries.get(path)
            if path in folders:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                archive.addfile(info)
            else:
                info.mode = 0o755 if "/Contents/MacOS/" in "/" + path else 0o644
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
    return buffer.getvalue()


def signed_archive(code_key, kind, content_entries, authority, team=TEAM_ID, notarized=True):
    """A signed image or package: the content tar, the statement and its signature."""
    content = _tar(content_entries)
    statement = ("vesk-%s-signature 1\n"
                 "team %s\n"
                 "authority %s: %s (%s)\n"
                 "notarized %s\n"
                 "sha256 %s\n" % (kind, team, authority, SIGNER, team, "yes" if notarized else "no",
                                   sha256_hex(content))).encode("ascii")
    signature = base64.b64encode(code_key.sign(statement)) + b"\n"
    return _tar({
        kind + ".tar": content,
        kind + ".info": statement,
        kind + ".sig": signature,
    })


def _prefixed(prefix, entries):
    return {prefix + "/" + path: content for path, content in entries.items()}


def build_release_image(code_key, version):
    """The disk image of PRODUCT at `version`: bytes and the file name."""
    name = PRODUCT["bundleName"]
    identifier = PRODUCT["bundleIdentifier"]
    stem = PRODUCT["fileStem"]
    components = [
        ("AU", "Payload/%s.component" % name, "BNDL", "audio-unit"),
        ("VST3", "Payload/%s.vst3" % name, "BNDL", "vst3"),
        ("App", "Payload/Applications/%s.app" % name, "APPL", "standalone"),
    ]
    package_entries = {
        "Distribution": ('<?xml version="1.0" encoding="utf-8"?>\n'
                         '<installer-gui-script minSpecVersion="2">\n'
                         '  <title>%s %s</title>\n</installer-gui-script>\n' % (name, version)).encode("utf-8"),
        "Resources": None,
    }
    for suffix, location, package_type, label in components:
        component = "%s-%s.pkg" % (stem, suffix)
        package_entries[component + "/PackageInfo"] = (
            '<pkg-info identifier="%s.%s.pkg" version="%s" install-location="/"/>\n'
            % (identifier, label, version)).encode("utf-8")
        bundle = signed_bundle(code_key, identifier, name, version, package_type,
                               "%s %s %s" % (PRODUCT["sku"], label, version))
        package_entries.update(_prefixed(component + "/" + location, bundle))
    package = signed_archive(code_key, "package", package_entries, "Developer ID Installer")
    image_entries = {
        "%s.pkg" % name: package,
        "Read Me.txt": ("%s %s\nRun the installer package to install every format.\n" % (name, version)).encode(),
    }
    image = signed_archive(code_key, "image", image_entries, "Developer ID Application")
    return image, "%s-%s.dmg" % (stem, version)


class Release:
    """One built and approved release of PRODUCT, stored below `root`/releases."""

    def __init__(self, root, code_key, release_key, version, sequence, downloads_origin):
        if not VERSION_PATTERN.fullmatch(version) or len(version) > 64:
            raise ValueError("not a release version")
        self.sku = PRODUCT["sku"]
        self.version = version
        self.sequence = sequence
        data, file_name = build_release_image(code_key, version)
        self.storage_key = "releases/%s/%s/%s" % (self.sku, version, file_name)
        self.path = os.path.join(root, *self.storage_key.split("/"))
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        temporary = self.path + ".tmp"
        with open(temporary, "wb") as out:
            out.write(data)
        os.replace(temporary, self.path)
        self.size = len(data)
        self.sha256 = sha256_hex(data)
        self.url = downloads_origin + "/" + self.storage_key
        self.token = approval_token(release_key, self.sku, version, sequence, self.size, self.sha256,
                                    self.storage_key)
