#!/usr/bin/python3
"""A local account service for the end-to-end run: the account API over HTTPS, the release files
on a second HTTPS origin, and a plain-HTTP control API for the harness, all on 127.0.0.1.

The product offered is "marrow-comp" (Marrow Compressor, formats Audio Unit, VST3 and standalone);
it starts with release 1.0.0 (sequence 1); POST /control/release offers a newer one.

    account_service.py --state DIR --cert CERT.pem --key KEY.pem
                       [--account-port 8443 --downloads-port 9443 --control-port 8089]
    account_service.py --print-release-keys     the trusted key text for the test build
    account_service.py --print-product          the product code of the offered product

Every request to the account and download origins is appended to DIR/requests.log as one JSON
object per line, in order: "origin" ("account" or "downloads"), "method", "path" (without the
query), "status", then what matters for the request: "grant" ("code" or "refresh") and "result"
for token and refresh, "code", "access", "refresh", "presented" and "bearer" as fingerprints,
"sku", "state", "version" and "sequence" for download offers, "page" for web links, "revoked" for
logout, "refused" when a check failed, "bytes" for release files. Tokens, codes, verifiers and
download keys never appear there: a fingerprint is the first 12 hex digits of their SHA-256.

Control API (plain HTTP): GET /control/log (the records above as one array), GET /control/state
(revocations in order, each {"accessToken", "accessKnown", "refreshToken", "refreshKnown"} with
fingerprints or null; live token counts; "latest" and "sequence" per product; the releases built;
"sending": the release files being sent, each {"version", "sent", "size"} in bytes),
POST /control/release {"sku", "version"} (builds, signs and offers that release as the latest;
answers {"sequence": N}; offering an already built version again keeps its sequence),
POST /control/download-pace {"seconds": S} (from then on a release file is sent in pieces, a tenth
of a second apart, so that a whole file takes S seconds; 0, the default, sends it at once; a file
being sent follows a new pace from its next piece, so 0 finishes it at once; answers {"seconds": S}).

Release files are built in DIR/releases (see vesk_release.py for their format). Standard library
only, plus the openssl command for Ed25519.
"""

import argparse
import hashlib
import http.server
import json
import os
import re
import secrets
import signal
import socketserver
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_release  # noqa: E402

ACCOUNT_ID = "acct-e2e-0001"
ACCOUNT_EMAIL = "tester@vesk.test"
ACCESS_LIFETIME = 3600
REFRESH_LIFETIME = 2592000
CODE_LIFETIME = 600
DOWNLOAD_ACCESS_LIFETIME = 900
WEB_LINK_PAGES = ["home", "plugins", "account", "subscriptions", "downloads", "support", "community"] \
    + vesk_release.PUBLISHED_PRODUCTS
MAX_BODY = 65536
PACE_TICK = 0.1  # seconds between the pieces of a paced release file
MAX_PACE = 3600

URL_SAFE_43 = re.compile(r"[A-Za-z0-9_-]{43}")
VERIFIER = re.compile(r"[A-Za-z0-9._~-]{43,128}")
LOOPBACK_REDIRECT = re.compile(r"http://127\.0\.0\.1:([1-9][0-9]{3,4})/quillfen-auth")
STATE = re.compile(r"[A-Za-z0-9_-]{16,128}")
EMAIL = re.compile(r"[!-~]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+")


def fingerprint(secret):
    """A short, non-reversible name for a secret in the log and the control state."""
    return hashlib.sha256(secret.encode("utf-8")).hexdigest()[:12] if secret else None


def challenge_of(verifier):
    return vesk_release.b64url(hashlib.sha256(verifier.encode("ascii")).digest())


def catalogue():
    names = {
        "marrow-comp": ("Marrow Compressor", ["mixing", "compressor", "dynamics"]),
        "lumen-eq": ("Lumen Equalizer", ["mixing", "eq"]),
        "cinder-drive": ("Cinder Drive", ["saturation"]),
        "halden-verb": ("Halden Reverb", ["reverb"]),
        "ferrule-delay": ("Ferrule Delay", ["delay"]),
        "sorrel-synth": ("Sorrel Synth", ["modulation"]),
        "tallow-tape": ("Tallow Tape Echo", ["delay", "saturation"]),
        "bracken-gate": ("Bracken Gate", ["dynamics", "utility"]),
    }
    units = []
    for index, sku in enumerate(vesk_release.PUBLISHED_PRODUCTS):
        name, categories = names[sku]
        on_sale = index < 6
        units.append({
            "sku": sku,
            "name": name,
            "page": sku if on_sale else "plugins",
            "image": "/assets/vesk/plate-%s.jpg" % sku,
            "categories": categories,
            "formats": ["AU", "VST3", "Standalone"] if sku == vesk_release.PRODUCT["sku"] else ["AU", "VST3", "AAX"],
            "onSale": on_sale,
            "offers": {
                "monthly": {"id": sku + "-monthly", "amountCents": 499 + 100 * index, "available": on_sale},
                "lifetime": {"id": sku + "-lifetime", "amountCents": 9900 + 1000 * index, "available": on_sale},
            } if on_sale else {},
        })
    return {
        "schema": 1,
        "units": units,
        "categories": [
            {"id": "mixing", "label": "Mixing", "comingSoon": False},
            {"id": "compressor", "label": "Compressors", "comingSoon": False},
            {"id": "eq", "label": "Equalizers", "comingSoon": False},
            {"id": "reverb", "label": "Reverb", "comingSoon": False},
            {"id": "delay", "label": "Delay", "comingSoon": False},
            {"id": "bass", "label": "Bass", "comingSoon": True},
        ],
        "promos": [
            {"id": "marrow-launch", "kind": "NEW RELEASE", "title": "Marrow Compressor",
             "text": "Glue for the mix bus, now with sidechain filters.", "cta": "View plans",
             "image": "/assets/vesk/quillfen-marrow-portrait.jpg", "focus": "center", "page": "marrow-comp",
             "video": ""},
            {"id": "halden-rooms", "kind": "FEATURED", "title": "Halden Reverb",
             "text": "Rooms, plates and halls from one quiet panel.", "cta": "Explore",
             "image": "/assets/vesk/quillfen-halden-poster.jpg", "focus": "right 40%", "page": "halden-verb",
             "video": ""},
        ],
        "instruments": {"comingSoon": True, "units": []},
    }


def inbox():
    return {
        "ok": True,
        "unreadCount": 1,
        "messages": [
            {"id": "msg-2001", "subject": "Your Marrow Compressor licence", "body":
             "Thanks for your purchase. Your licence is active on this account.",
             "sender": "Quillfen Billing", "senderType": "billing", "createdAt": "2026-12-01T09:30:00Z",
             "readAt": None, "read": False},
            {"id": "msg-2000", "subject": "Welcome to Quillfen", "body":
             "Sign in to the Vesk to install and update your plug-ins.",
             "sender": "Quillfen Support", "senderType": "support", "createdAt": "2026-11-20T16:05:00Z",
             "readAt": "2026-11-21T08:00:00Z", "read": True},
        ],
    }


class Service:
    """Everything the three listeners share, guarded by one lock."""

    def __init__(self, state_dir, account_origin, downloads_origin):
        self.lock = threading.Lock()
        self.state_dir = state_dir
        self.account_origin = account_origin
        self.downloads_origin = downloads_origin
        self.log_path = os.path.join(state_dir, "requests.log")
        self.log = []
        open(self.log_path, "w").close()
        key_dir = os.path.join(state_dir, "keys")
        os.makedirs(key_dir, mode=0o700, exist_ok=True)
        self.release_key = vesk_release.Ed25519Key(vesk_release.RELEASE_KEY_SEED, key_dir)
        self.code_key = vesk_release.Ed25519Key(vesk_release.CODE_KEY_SEED, key_dir)
        self.codes = {}      # code -> {challenge, redirect, expires}
        self.access = {}     # access token -> expiry
        self.refresh = {}    # refresh token -> expiry
        self.revocations = []
        self.sign_ins = 0
        self.releases = {}   # version -> Release
        self.download_access = {}  # access key of a download url -> (version, expiry)
        self.latest = None
        self.next_sequence = 1
        self.download_seconds = 0.0  # how long a whole release file takes to send; 0 at once
        self.sending = {}  # access key -> {"version", "sent", "size"} of a release file being sent
        self.offer_release("1.0.0")

    def record(self, entry):
        line = json.dumps(entry, separators=(",", ":"))
        with self.lock:
            self.log.append(entry)
            with open(self.log_path, "a") as out:
                out.write(line + "\n")

    def offer_release(self, version):
        with self.lock:
            release = self.releases.get(version)
            if release is None:
                release = vesk_release.Release(self.state_dir, self.code_key, self.release_key, version,
                                               self.next_sequence, self.downloads_origin)
                self.releases[version] = release
                self.next_sequence += 1
            self.latest = release
            return release

    def issue_tokens(self):
        access = secrets.token_urlsafe(32)
        refresh = secrets.token_urlsafe(32)
        now = time.time()
        self.access[access] = now + ACCESS_LIFETIME
        self.refresh[refresh] = now + REFRESH_LIFETIME
        return access, refresh

    def access_valid(self, token):
        with self.lock:
            expiry = self.access.get(token)
            return expiry is not None and expiry > time.time()

    def control_state(self):
        with self.lock:
            now = time.time()
            return {
                "revocations": list(self.revocations),
                "liveRefreshTokens": sum(1 for e in self.refresh.values() if e > now),
                "liveAccessTokens": sum(1 for e in self.access.values() if e > now),
                "signIns": self.sign_ins,
                "latest": {self.latest.sku: self.latest.version},
                "sequence": {self.latest.sku: self.latest.sequence},
                "releases": [{"sku": r.sku, "version": r.version, "sequence": r.sequence, "sizeBytes": r.size,
                              "sha256": r.sha256, "url": r.url} for r in self.releases.values()],
                "product": vesk_release.PRODUCT["sku"],
                "sending": list(self.sending.values()),
            }


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeskTestService/1"

    def version_string(self):
        return self.server_version
    timeout = 20

    service = None  # set per listener
    origin_name = ""

    def log_message(self, *args):
        pass  # the request log is ours

    def setup(self):
        super().setup()
        self.details = {}

    # --- replies ---

    def reply(self, status, body, content_type="application/json", extra=None, pace=None):
        """Sends the whole reply; with `pace` (called with the bytes sent so far, answers the current
        seconds per whole body) the body goes out in pieces, PACE_TICK apart."""
        data = body if isinstance(body, bytes) else json.dumps(body, separators=(",", ":")).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.status = status
        self.close_connection = True
        if self.command == "HEAD":
            return
        sent = 0
        while pace is not None and sent < len(data):
            seconds = pace(sent)
            if seconds <= 0:
                break
            piece = max(1, -(-len(data) * PACE_TICK // seconds))
            self.wfile.write(data[sent:sent + int(piece)])
            self.wfile.flush()
            sent += int(piece)
            if sent < len(data):
                time.sleep(PACE_TICK)
        self.wfile.write(data[sent:])

    def html(self, status, title, text):
        page = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body><h1>%s</h1><p>%s</p></body></html>" % (title, title, text)).encode("utf-8")
        self.reply(status, page, "text/html; charset=utf-8")

    def record_request(self, method):
        entry = {"origin": self.origin_name, "method": method, "path": urllib.parse.urlsplit(self.path).path,
                 "status": getattr(self, "status", 0)}
        entry.update(self.details)
        self.service.record(entry)

    # --- request reading ---

    def read_body(self):
        length = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding") or length is None or not length.isdigit() \
                or int(length) > MAX_BODY:
            return None
        return self.rfile.read(int(length))

    def json_object(self):
        """The body as a JSON object, or None."""
        if self.headers.get("Content-Type", "").split(";")[0].strip().lower() != "application/json":
            return None
        data = self.read_body()
        if data is None:
            return None
        try:
            value = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def json_body(self):
        """The body as a JSON object of string members, or None."""
        value = self.json_object()
        if value is None or not all(isinstance(v, str) for v in value.values()):
            return None
        return value

    def bearer(self):
        header = self.headers.get("Authorization", "")
        return header[len("Bearer "):] if header.startswith("Bearer ") else ""

    def authorised(self):
        token = self.bearer()
        self.details["bearer"] = fingerprint(token)
        if token and self.service.access_valid(token):
            return True
        self.reply(401, {"code": "UNAUTHORIZED", "message": "Sign in again."})
        return False

    # --- dispatch ---

    def handle_method(self, method):
        try:
            self.dispatch(method)
        except (ConnectionError, ssl.SSLError, TimeoutError):
            self.close_connection = True
            return
        except Exception as error:  # a fault of the service itself: answer it and record it
            self.details["error"] = type(error).__name__
            try:
                self.reply(500, {"code": "SERVICE_ERROR"})
            except Exception:
                pass
        self.record_request(method)

    def do_GET(self):
        self.handle_method("GET")

    def do_POST(self):
        self.handle_method("POST")

    def do_HEAD(self):
        self.handle_method("HEAD")


class AccountHandler(Handler):
    origin_name = "account"

    def dispatch(self, method):
        parts = urllib.parse.urlsplit(self.path)
        routes = {
            ("GET", "/vesk-connect.html"): self.connect_page,
            ("GET", "/api/vesk-catalog"): self.catalogue,
            ("POST", "/api/vesk/token"): self.token,
            ("POST", "/api/vesk/refresh"): self.refresh,
            ("POST", "/api/vesk/session"): self.session,
            ("POST", "/api/vesk/logout"): self.logout,
            ("POST", "/api/vesk/web-link"): self.web_link,
            ("POST", "/api/vesk/download"): self.download,
            ("POST", "/api/vesk/messages"): self.messages,
            ("POST", "/api/account/signup"): self.signup,
            ("POST", "/api/account/confirmation/resend"): self.resend,
        }
        route = routes.get((method, parts.path))
        if route is not None:
            if parts.path.startswith("/api/") and parts.query:
                self.reply(400, {"code": "BAD_REQUEST"})
                return
            route(parts)
        elif method == "GET" and parts.path in ("/vesk-link.html", "/account.html", "/legal/privacy.html",
                                                "/legal/terms.html"):
            self.html(200, "Quillfen Audio", "This page stands in for the website.")
        elif parts.path.startswith("/api/"):
            self.reply(404, {"code": "NOT_FOUND"})
        else:
            self.html(404, "Not found", "There is no such page.")

    def connect_page(self, parts):
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True, strict_parsing=False)
        wanted = ["redirect_uri", "state", "code_challenge", "code_challenge_method"]
        values = {name: query.get(name, []) for name in wanted}
        single = all(len(v) == 1 for v in values.values()) and set(query) == set(wanted)
        redirect = values["redirect_uri"][0] if single else ""
        port = LOOPBACK_REDIRECT.fullmatch(redirect)
        problems = []
        if not single:
            problems.append("parameters")
        elif not port or not 1024 <= int(port.group(1)) <= 65535:
            problems.append("redirect_uri")
        elif not STATE.fullmatch(values["state"][0]):
            problems.append("state")
        elif not URL_SAFE_43.fullmatch(values["code_challenge"][0]):
            problems.append("code_challenge")
        elif values["code_challenge_method"][0] != "S256":
            problems.append("code_challenge_method")
        if problems:
            self.details["refused"] = problems[0]
            self.html(400, "Sign-in link not accepted", "Return to the Vesk and try again.")
            return
        code = secrets.token_urlsafe(32)
        with self.service.lock:
            self.service.codes[code] = {"challenge": values["code_challenge"][0], "redirect": redirect,
                                        "expires": time.time() + CODE_LIFETIME}
        self.details["code"] = fingerprint(code)
        self.details["redirectPort"] = int(port.group(1))
        location = redirect + "?code=" + code + "&state=" + values["state"][0]
        self.reply(302, b"", "text/plain; charset=utf-8", {"Location": location, "Referrer-Policy": "no-referrer"})

    def catalogue(self, parts):
        if self.bearer():
            self.details["bearer"] = fingerprint(self.bearer())
        self.reply(200, catalogue())

    def token(self, parts):
        self.details["grant"] = "code"
        body = self.json_body()
        if body is None or set(body) != {"code", "codeVerifier", "redirectUri"}:
            self.details["result"] = "malformed"
            self.reply(400, {"code": "INVALID_REQUEST"})
            return
        self.details["code"] = fingerprint(body["code"])
        with self.service.lock:
            grant = self.service.codes.pop(body["code"], None)  # one use, whatever the outcome
            if grant is None or grant["expires"] < time.time():
                result = "unknown_code"
            elif grant["redirect"] != body["redirectUri"]:
                result = "redirect_mismatch"
            elif not VERIFIER.fullmatch(body["codeVerifier"]) or challenge_of(body["codeVerifier"]) != grant["challenge"]:
                result = "verifier_mismatch"
            else:
                result = "issued"
                access, refresh = self.service.issue_tokens()
                self.service.sign_ins += 1
        self.details["result"] = result
        if result != "issued":
            self.reply(400, {"code": "INVALID_GRANT"})
            return
        self.token_reply(access, refresh)

    def token_reply(self, access, refresh):
        self.details["access"] = fingerprint(access)
        self.details["refresh"] = fingerprint(refresh)
        self.reply(200, {"accessToken": access, "refreshToken": refresh, "accountId": ACCOUNT_ID,
                         "email": ACCOUNT_EMAIL, "expiresIn": str(ACCESS_LIFETIME),
                         "refreshExpiresIn": str(REFRESH_LIFETIME)})

    def refresh(self, parts):
        self.details["grant"] = "refresh"
        body = self.json_body()
        if body is None or set(body) != {"refreshToken"}:
            self.details["result"] = "malformed"
            self.reply(400, {"code": "INVALID_REQUEST"})
            return
        old = body["refreshToken"]
        self.details["presented"] = fingerprint(old)
        with self.service.lock:
            expiry = self.service.refresh.pop(old, None)  # rotation: the old token ends here
            if expiry is None or expiry < time.time():
                access = None
            else:
                access, refresh = self.service.issue_tokens()
        if access is None:
            self.details["result"] = "invalid"
            self.reply(401, {"code": "INVALID_REFRESH_TOKEN"})
            return
        self.details["result"] = "rotated"
        self.token_reply(access, refresh)

    def session(self, parts):
        if self.authorised():
            self.reply(200, {"accountId": ACCOUNT_ID, "email": ACCOUNT_EMAIL})

    def logout(self, parts):
        body = self.json_body()
        if body is None or not set(body) <= {"refreshToken"}:
            self.reply(400, {"code": "INVALID_REQUEST"})
            return
        access = self.bearer()
        refresh = body.get("refreshToken", "")
        with self.service.lock:
            revocation = {
                "accessToken": fingerprint(access),
                "accessKnown": self.service.access.pop(access, None) is not None if access else False,
                "refreshToken": fingerprint(refresh),
                "refreshKnown": self.service.refresh.pop(refresh, None) is not None if refresh else False,
            }
            self.service.revocations.append(revocation)
        self.details["revoked"] = revocation
        self.reply(200, {"ok": "true"})

    def web_link(self, parts):
        if not self.authorised():
            return
        body = self.json_body()
        if body is None or set(body) != {"page"} or body["page"] not in WEB_LINK_PAGES:
            self.reply(400, {"code": "INVALID_PAGE"})
            return
        self.details["page"] = body["page"]
        self.reply(200, {"url": self.service.account_origin + "/vesk-link.html#" + secrets.token_urlsafe(32),
                         "expiresIn": "60"})

    def download(self, parts):
        if not self.authorised():
            return
        body = self.json_body()
        if body is None or set(body) != {"sku"} or body["sku"] not in vesk_release.KNOWN_PRODUCTS:
            self.reply(400, {"code": "UNKNOWN_PRODUCT"})
            return
        sku = body["sku"]
        self.details["sku"] = sku
        with self.service.lock:
            release = self.service.latest if sku == self.service.latest.sku else None
        if release is None:
            self.details["state"] = "no_release"
            self.reply(200, {"state": "no_release"})
            return
        # The address is a short-lived credential of its own, like a signed storage link.
        key = secrets.token_urlsafe(32)
        with self.service.lock:
            self.service.download_access[key] = (release.version, time.time() + DOWNLOAD_ACCESS_LIFETIME)
        self.details.update({"state": "ready", "version": release.version, "sequence": release.sequence})
        self.reply(200, {"state": "ready", "manifest": release.token, "url": release.url + "?access=" + key})

    def messages(self, parts):
        if not self.authorised():
            return
        if self.json_body() is None:
            self.reply(400, {"code": "INVALID_REQUEST"})
            return
        self.reply(200, inbox())

    def registration(self, resend):
        if self.headers.get("Origin") != self.service.account_origin:
            self.details["refused"] = "origin"
            self.reply(403, {"ok": False, "message": "This form can only be sent from the Vesk."})
            return
        body = self.json_body()
        email = body.get("email", "") if body else ""
        password = body.get("password", "") if body else ""
        if not EMAIL.fullmatch(email) or len(email) > 254 or (not resend and len(password) < 8):
            self.reply(400, {"ok": False, "message": "Enter a valid email address and a password of 8 or more "
                                                     "characters."})
            return
        self.reply(200, {"ok": True, "message": "Check your email to verify your address."})

    def signup(self, parts):
        self.registration(False)

    def resend(self, parts):
        self.registration(True)


class DownloadsHandler(Handler):
    origin_name = "downloads"

    def dispatch(self, method):
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)
        key = query.get("access", [""])[0] if list(query) == ["access"] else ""
        with self.service.lock:
            release = next((r for r in self.service.releases.values() if "/" + r.storage_key == parts.path), None)
            version, expiry = self.service.download_access.get(key, (None, 0))
        if method not in ("GET", "HEAD") or release is None:
            self.reply(404, b"not found\n", "text/plain")
            return
        if version != release.version or expiry < time.time():
            self.details["refused"] = "access"
            self.reply(403, b"access denied\n", "text/plain")
            return
        self.details.update({"version": release.version, "bytes": release.size})
        with self.service.lock:
            paced = self.service.download_seconds
        if paced:
            self.details["paceSeconds"] = paced
        with open(release.path, "rb") as data:
            body = data.read()

        def pace(sent):
            with self.service.lock:
                self.service.sending[key] = {"version": release.version, "sent": sent, "size": release.size}
                return self.service.download_seconds
        try:
            self.reply(200, body, "application/octet-stream", pace=pace)
        finally:
            with self.service.lock:
                self.service.sending.pop(key, None)


class ControlHandler(Handler):
    origin_name = "control"

    def dispatch(self, method):
        path = urllib.parse.urlsplit(self.path).path
        if method == "GET" and path == "/control/log":
            with self.service.lock:
                self.reply(200, list(self.service.log))
        elif method == "GET" and path == "/control/state":
            self.reply(200, self.service.control_state())
        elif method == "POST" and path == "/control/release":
            body = self.json_body()
            if body is None or set(body) != {"sku", "version"} or body["sku"] != vesk_release.PRODUCT["sku"] \
                    or not vesk_release.VERSION_PATTERN.fullmatch(body["version"]):
                self.reply(400, {"error": "expected {\"sku\":\"%s\",\"version\":\"x.y.z\"}"
                                 % vesk_release.PRODUCT["sku"]})
                return
            release = self.service.offer_release(body["version"])
            self.reply(200, {"sequence": release.sequence})
        elif method == "POST" and path == "/control/download-pace":
            body = self.json_object()
            seconds = body.get("seconds") if body is not None and set(body) == {"seconds"} else None
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not 0 <= seconds <= MAX_PACE:
                self.reply(400, {"error": "expected {\"seconds\": S} with S from 0 to %d" % MAX_PACE})
                return
            with self.service.lock:
                self.service.download_seconds = seconds
            self.reply(200, {"seconds": seconds})
        else:
            self.reply(404, {"error": "not found"})

    def record_request(self, method):
        pass  # the harness's own calls are not part of what the client did


class QuietErrors:
    """A client that goes away (a browser's spare connection, a cancelled request) is no fault of
    the service; anything else is reported on standard error in one line."""

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if not isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            print("request from %s failed: %r" % (client_address[0], error), file=sys.stderr, flush=True)


class TlsServer(QuietErrors, socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        connection, address = self.socket.accept()
        connection.settimeout(20)
        # The handshake runs in the request's own thread, so a slow client holds up no one else.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address


class PlainServer(QuietErrors, socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def handler_for(base, service):
    return type(base.__name__, (base,), {"service": service})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--state")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--account-port", type=int, default=8443)
    parser.add_argument("--downloads-port", type=int, default=9443)
    parser.add_argument("--control-port", type=int, default=8089)
    parser.add_argument("--account-host", default="accounts.vesk.test")
    parser.add_argument("--downloads-host", default="downloads.vesk.test")
    parser.add_argument("--print-release-keys", action="store_true")
    parser.add_argument("--print-product", action="store_true")
    options = parser.parse_args()

    if options.print_product:
        print(vesk_release.PRODUCT["sku"])
        return 0
    if options.print_release_keys:
        with tempfile.TemporaryDirectory() as folder:
            print(vesk_release.trusted_key_text(vesk_release.Ed25519Key(vesk_release.RELEASE_KEY_SEED, folder)))
        return 0
    if not (options.state and options.cert and options.key):
        parser.error("--state, --cert and --key are required")

    os.makedirs(options.state, exist_ok=True)
    service = Service(options.state,
                      "https://%s:%d" % (options.account_host, options.account_port),
                      "https://%s:%d" % (options.downloads_host, options.downloads_port))

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.cert, options.key)

    servers = [
        TlsServer(("127.0.0.1", options.account_port), handler_for(AccountHandler, service), context),
        TlsServer(("127.0.0.1", options.downloads_port), handler_for(DownloadsHandler, service), context),
        PlainServer(("127.0.0.1", options.control_port), handler_for(ControlHandler, service)),
    ]
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
               for s in servers]
    for thread in threads:
        thread.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("ready", flush=True)
    while not stop.wait(0.5):
        pass
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
