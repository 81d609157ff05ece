#!/usr/bin/python3
"""Drives a running account service the way the client does and checks every answer: the browser
sign-in with a real PKCE pair, the one-use code, refresh rotation, the session, the catalogue and
inbox, a signed web link, sign-up, the download offer with its approval (signature checked with
openssl against the trusted key text), the release file from the download origin, revocation on
logout, a newer release through the control API, and that no secret reached the request log.

    self_check.py --ca CA.pem --state DIR [--account https://accounts.vesk.test:8443]
                  [--downloads-port 9443] [--control http://127.0.0.1:8089]

Prints one line per failed check and a summary; exit status 0 only when every check passed.
"""

import argparse
import base64
import hashlib
import http.client
import json
import os
import re
import secrets
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_release  # noqa: E402
from account_service import fingerprint  # noqa: E402
from check_report import CheckReport  # noqa: E402

check = CheckReport("self-check")


class Client:
    def __init__(self, origin, ca):
        parts = urllib.parse.urlsplit(origin)
        self.origin = origin
        self.ca = ca
        self.host, self.port = parts.hostname, parts.port
        self.context = ssl.create_default_context(cafile=ca) if parts.scheme == "https" else None

    def request(self, method, path, body=None, bearer=None, headers=None):
        if self.context:
            connection = http.client.HTTPSConnection(self.host, self.port, context=self.context, timeout=20)
        else:
            connection = http.client.HTTPConnection(self.host, self.port, timeout=20)
        sent = {"Accept": "application/json"}
        if body is not None:
            sent["Content-Type"] = "application/json"
        if bearer:
            sent["Authorization"] = "Bearer " + bearer
        sent.update(headers or {})
        connection.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=sent)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    def json(self, method, path, body=None, bearer=None, headers=None):
        status, head, data = self.request(method, path, body, bearer, headers)
        try:
            value = json.loads(data) if data else None
        except ValueError:
            value = None
        return status, head, value, data


def pkce():
    verifier = vesk_release.b64url(secrets.token_bytes(32))
    return verifier, vesk_release.b64url(hashlib.sha256(verifier.encode()).digest())


def connect(account, redirect, state, challenge, method="S256"):
    query = urllib.parse.urlencode([("redirect_uri", redirect), ("state", state), ("code_challenge", challenge),
                                    ("code_challenge_method", method)])
    return account.request("GET", "/vesk-connect.html?" + query)


def code_from(location, redirect, state):
    match = re.fullmatch(re.escape(redirect) + r"\?code=([A-Za-z0-9_-]{43})&state=" + re.escape(state), location or "")
    return match.group(1) if match else None


def token_body(code, verifier, redirect):
    return '{"code":"%s","codeVerifier":"%s","redirectUri":"%s"}' % (code, verifier, redirect)


def flat_strings(data, keys):
    """The reply is a flat object whose members are exactly `keys`, in that order, all strings."""
    try:
        value = json.loads(data, object_pairs_hook=list)
    except ValueError:
        return False
    return [k for k, _ in value] == keys and all(isinstance(v, str) for _, v in value)


def verify_approval(token, key_text):
    """The payload of a verified approval, or None."""
    payload_part, signature_part = token.split(".")
    pad = lambda s: s + "=" * (-len(s) % 4)  # noqa: E731
    payload = base64.urlsafe_b64decode(pad(payload_part))
    signature = base64.urlsafe_b64decode(pad(signature_part))
    public = bytes.fromhex(json.loads(key_text)[vesk_release.RELEASE_KEY_ID])
    with tempfile.TemporaryDirectory() as folder:
        key = os.path.join(folder, "key.der")
        with open(key, "wb") as out:
            out.write(bytes.fromhex("302a300506032b6570032100") + public)
        for name, data in (("payload", payload), ("signature", signature)):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        result = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", key, "-rawin",
                                 "-in", os.path.join(folder, "payload"), "-sigfile",
                                 os.path.join(folder, "signature")], capture_output=True)
    if result.returncode != 0:
        return None
    return json.loads(payload, object_pairs_hook=dict), payload


def sign_in(account, port=50123):
    redirect = "http://127.0.0.1:%d/quillfen-auth" % port
    state = vesk_release.b64url(secrets.token_bytes(32))
    verifier, challenge = pkce()
    status, head, _ = connect(account, redirect, state, challenge)
    code = code_from(head.get("Location"), redirect, state)
    status, _, reply, data = account.json("POST", "/api/vesk/token", token_body(code, verifier, redirect))
    return reply if status == 200 else None, [code, verifier]


def paced_downloads(account, control, access, secrets_seen):
    """A paced release file: the same bytes, spread over the pace; a pace of 0 finishes a file
    being sent; malformed paces are refused."""
    for bad in ('{"seconds":-1}', '{"seconds":"5"}', '{"seconds":true}', '{"seconds":3601}', '{"seconds":NaN}',
                '{}', '{"seconds":5,"more":1}', '[5]'):
        status, _, _, _ = control.json("POST", "/control/download-pace", bad)
        check(status == 400, "the control refuses the pace %s (got %d)" % (bad, status))
    _, _, state, _ = control.json("GET", "/control/state")
    latest = state["releases"][-1]

    def fetch(seconds):
        status, _, reply, _ = control.json("POST", "/control/download-pace", '{"seconds":%s}' % seconds)
        check(status == 200 and reply == {"seconds": seconds}, "the control sets the pace %s" % seconds)
        _, _, offer, _ = account.json("POST", "/api/vesk/download", '{"sku":"%s"}' % vesk_release.PRODUCT["sku"],
                                      bearer=access)
        url = urllib.parse.urlsplit(offer["url"])
        secrets_seen.append(url.query[len("access="):])
        downloads = Client("https://%s:%d" % (url.hostname, url.port), account.ca)
        return lambda: downloads.request("GET", url.path + "?" + url.query)

    def whole(reply):
        status, _, data = reply
        return status == 200 and len(data) == latest["sizeBytes"] and hashlib.sha256(data).hexdigest() == latest["sha256"]

    get = fetch(1.5)
    began = time.monotonic()
    reply = get()
    took = time.monotonic() - began
    check(whole(reply) and 1.3 <= took <= 4, "a file paced at 1.5 s comes whole in about 1.5 s (took %.2f s)" % took)

    get = fetch(60)
    finished = []
    sender = threading.Thread(target=lambda: finished.append(get()))
    began = time.monotonic()
    sender.start()
    time.sleep(1)
    _, _, state, _ = control.json("GET", "/control/state")
    sending = state["sending"]
    check(len(sending) == 1 and sending[0]["version"] == latest["version"] and sending[0]["size"] == latest["sizeBytes"]
          and 0 < sending[0]["sent"] < latest["sizeBytes"], "the state shows the paced file being sent (%r)" % sending)
    control.json("POST", "/control/download-pace", '{"seconds":0}')
    sender.join(30)
    took = time.monotonic() - began
    check(finished and whole(finished[0]) and took < 4, "a pace of 0 finishes a paced file at once (took %.2f s)" % took)
    _, _, log, _ = control.json("GET", "/control/log")
    paces = [r.get("paceSeconds") for r in log if r["origin"] == "downloads"][-2:]
    check(paces == [1.5, 60], "the log records the pace of each paced file (got %r)" % paces)
    _, _, state, _ = control.json("GET", "/control/state")
    check(state["sending"] == [], "nothing is being sent once the file came (%r)" % state["sending"])

    get = fetch(0)
    began = time.monotonic()
    check(whole(get()) and time.monotonic() - began < 2, "a pace of 0 sends at once")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--account", default="https://accounts.vesk.test:8443")
    parser.add_argument("--downloads-port", type=int, default=9443)
    parser.add_argument("--control", default="http://127.0.0.1:8089")
    options = parser.parse_args()

    account = Client(options.account, options.ca)
    control = Client(options.control, None)
    secrets_seen = []
    key_text = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "account_service.py"), "--print-release-keys"],
                              capture_output=True, text=True, check=True).stdout.strip()

    # The sign-in page refuses malformed queries and redirects a good one with a fresh code.
    redirect = "http://127.0.0.1:50123/quillfen-auth"
    state = vesk_release.b64url(secrets.token_bytes(32))
    verifier, challenge = pkce()
    for bad_redirect, bad_challenge, bad_method, what in (
            ("http://localhost:50123/quillfen-auth", challenge, "S256", "a redirect to localhost"),
            ("http://127.0.0.1:50123/other", challenge, "S256", "a redirect to another path"),
            ("https://127.0.0.1:50123/quillfen-auth", challenge, "S256", "an https redirect"),
            ("http://127.0.0.1:80/quillfen-auth", challenge, "S256", "a reserved port"),
            (redirect, challenge[:42], "S256", "a 42-character challenge"),
            (redirect, challenge, "plain", "the plain method")):
        status, _, _ = connect(account, bad_redirect, state, bad_challenge, bad_method)
        check(status == 400, "connect page refuses " + what + " (got %d)" % status)
    status, _, _ = account.request("GET", "/vesk-connect.html?redirect_uri=" + urllib.parse.quote(redirect, safe=""))
    check(status == 400, "connect page refuses a query without state and challenge")

    status, head, _ = connect(account, redirect, state, challenge)
    code = code_from(head.get("Location"), redirect, state)
    check(status == 302 and code, "connect page answers 302 to redirect_uri?code=...&state=... (got %d %r)"
          % (status, head.get("Location")))

    # The token endpoint checks the verifier against the challenge, and a code serves once.
    other_verifier, _ = pkce()
    status, _, reply, _ = account.json("POST", "/api/vesk/token", token_body(code, other_verifier, redirect))
    check(status == 400 and reply == {"code": "INVALID_GRANT"}, "a wrong verifier is refused")
    status, _, _, _ = account.json("POST", "/api/vesk/token", token_body(code, verifier, redirect))
    check(status == 400, "a code is burned by a failed exchange")

    state2 = vesk_release.b64url(secrets.token_bytes(32))
    verifier2, challenge2 = pkce()
    _, head, _ = connect(account, redirect, state2, challenge2)
    code2 = code_from(head.get("Location"), redirect, state2)
    status, _, _, _ = account.json("POST", "/api/vesk/token",
                                   token_body(code2, verifier2, "http://127.0.0.1:50124/quillfen-auth"))
    check(status == 400, "a different redirectUri is refused")

    state3 = vesk_release.b64url(secrets.token_bytes(32))
    verifier3, challenge3 = pkce()
    _, head, _ = connect(account, redirect, state3, challenge3)
    code3 = code_from(head.get("Location"), redirect, state3)
    status, _, tokens, data = account.json("POST", "/api/vesk/token", token_body(code3, verifier3, redirect))
    check(status == 200 and flat_strings(data, ["accessToken", "refreshToken", "accountId", "email", "expiresIn",
                                                "refreshExpiresIn"]),
          "token reply holds the six string members (got %d %r)" % (status, data[:200]))
    if status != 200:
        return check.summary()
    check(tokens["expiresIn"] == "3600" and tokens["refreshExpiresIn"] == "2592000", "token lifetimes")
    check(re.fullmatch(r"[A-Za-z0-9_-]{43}", tokens["accessToken"]) and
          re.fullmatch(r"[A-Za-z0-9_-]{43}", tokens["refreshToken"]), "tokens are 43 URL-safe characters")
    status, _, _, _ = account.json("POST", "/api/vesk/token", token_body(code3, verifier3, redirect))
    check(status == 400, "a used code cannot be exchanged again")
    access, refresh = tokens["accessToken"], tokens["refreshToken"]
    secrets_seen += [code, code2, code3, verifier, verifier2, verifier3, access, refresh]

    # Bearer checks.
    status, _, reply, data = account.json("POST", "/api/vesk/session", "{}", bearer=access)
    check(status == 200 and flat_strings(data, ["accountId", "email"]), "session answers for a valid bearer")
    for bearer, what in ((None, "no bearer"), ("x" * 43, "an unknown bearer")):
        status, _, _, _ = account.json("POST", "/api/vesk/messages", "{}", bearer=bearer)
        check(status == 401, "messages refuse " + what)

    # Refresh rotation: the new pair works, the old refresh token is refused with the agreed code.
    status, _, rotated, data = account.json("POST", "/api/vesk/refresh", '{"refreshToken":"%s"}' % refresh)
    check(status == 200 and flat_strings(data, ["accessToken", "refreshToken", "accountId", "email", "expiresIn",
                                                "refreshExpiresIn"]) and rotated["refreshToken"] != refresh,
          "refresh rotates the token pair")
    status, _, reply, _ = account.json("POST", "/api/vesk/refresh", '{"refreshToken":"%s"}' % refresh)
    check(status == 401 and reply == {"code": "INVALID_REFRESH_TOKEN"}, "the old refresh token stops working")
    if rotated:
        access, refresh = rotated["accessToken"], rotated["refreshToken"]
        secrets_seen += [access, refresh]

    # Catalogue and inbox.
    status, head, catalogue, _ = account.json("GET", "/api/vesk-catalog")
    check(status == 200 and head.get("Content-Type") == "application/json" and catalogue.get("schema") == 1
          and len(catalogue["units"]) == 8 and catalogue["instruments"]["units"] == [], "catalogue reply")
    status, _, inbox, _ = account.json("POST", "/api/vesk/messages", "{}", bearer=access)
    check(status == 200 and inbox.get("ok") is True and len(inbox.get("messages", [])) == 2, "inbox reply")

    # Web link.
    status, _, reply, data = account.json("POST", "/api/vesk/web-link", '{"page":"account"}', bearer=access)
    check(status == 200 and flat_strings(data, ["url", "expiresIn"]) and reply["expiresIn"] == "60"
          and re.fullmatch(re.escape(options.account) + r"/vesk-link\.html#[A-Za-z0-9_-]{43}", reply["url"]),
          "web link reply")
    status, _, _, _ = account.json("POST", "/api/vesk/web-link", '{"page":"nowhere"}', bearer=access)
    check(status == 400, "web link refuses an unknown page")

    # Sign-up checks the Origin header.
    form = '{"email":"new.user@vesk.test","password":"correct horse battery"}'
    status, _, reply, _ = account.json("POST", "/api/account/signup", form, headers={"Origin": options.account})
    check(status == 200 and reply.get("ok") is True, "sign-up from the account origin")
    status, _, reply, _ = account.json("POST", "/api/account/signup", form,
                                       headers={"Origin": "https://elsewhere.test"})
    check(status == 403 and reply.get("ok") is False, "sign-up from another origin is refused")
    status, _, reply, _ = account.json("POST", "/api/account/confirmation/resend", form,
                                       headers={"Origin": options.account})
    check(status == 200 and reply.get("ok") is True, "confirmation resend")

    # Downloads: the offered product is ready with a signed approval, the others have no release.
    def offer(expected_version, expected_sequence):
        status, _, reply, _ = account.json("POST", "/api/vesk/download", '{"sku":"%s"}'
                                           % vesk_release.PRODUCT["sku"], bearer=access)
        if not check(status == 200 and reply.get("state") == "ready", "download offer is ready"):
            return
        verified = verify_approval(reply["manifest"], key_text)
        if not check(verified is not None, "the approval verifies with the trusted key text"):
            return
        payload, raw = verified
        check(b" " not in raw and list(payload) == ["v", "typ", "platform", "notarized", "sequence", "sizeBytes",
                                                    "kid", "sku", "version", "sha256", "storageKey"],
              "approval payload is compact with the eleven members")
        check(payload["version"] == expected_version and payload["sequence"] == expected_sequence
              and payload["kid"] == vesk_release.RELEASE_KEY_ID, "approval names version %s, sequence %d"
              % (expected_version, expected_sequence))
        url = urllib.parse.urlsplit(reply["url"])
        check(url.scheme == "https" and url.port == options.downloads_port
              and url.path == "/" + payload["storageKey"], "download url lies on the download origin")
        downloads = Client("https://%s:%d" % (url.hostname, url.port), options.ca)
        check(re.fullmatch(r"access=[A-Za-z0-9_-]{43}", url.query), "download url carries its access key")
        status, head, data = downloads.request("GET", url.path + "?" + url.query)
        check(status == 200 and head.get("Content-Length") == str(payload["sizeBytes"])
              and len(data) == payload["sizeBytes"] and hashlib.sha256(data).hexdigest() == payload["sha256"],
              "the release file has the approved size and digest")
        status, _, _ = downloads.request("GET", url.path)
        check(status == 403, "a release file without its access key is refused")
        status, _, _ = downloads.request("GET", url.path + "x?" + url.query)
        check(status == 404, "an unknown release file is not found")
        return url.query[len("access="):]

    secrets_seen.append(offer("1.0.0", 1))
    status, _, reply, _ = account.json("POST", "/api/vesk/download", '{"sku":"lumen-eq"}', bearer=access)
    check(status == 200 and reply == {"state": "no_release"}, "another product has no release")
    status, _, _, _ = account.json("POST", "/api/vesk/download", '{"sku":"no-such-product"}', bearer=access)
    check(status == 400, "an unknown product is refused")

    status, _, reply, _ = control.json("POST", "/control/release", '{"sku":"%s","version":"1.1.0"}'
                                       % vesk_release.PRODUCT["sku"])
    check(status == 200 and reply == {"sequence": 2}, "control offers release 1.1.0 as sequence 2")
    secrets_seen.append(offer("1.1.0", 2))
    paced_downloads(account, control, access, secrets_seen)

    # Logout records the revocation of both tokens; they stop working.
    status, _, reply, _ = account.json("POST", "/api/vesk/logout", '{"refreshToken":"%s"}' % refresh, bearer=access)
    check(status == 200 and reply == {"ok": "true"}, "logout reply")
    status, _, state, _ = control.json("GET", "/control/state")
    check(state["revocations"] == [{"accessToken": fingerprint(access), "accessKnown": True,
                                    "refreshToken": fingerprint(refresh), "refreshKnown": True}],
          "the revocation is recorded (got %r)" % state["revocations"])
    check(state["liveRefreshTokens"] == 0 and state["latest"] == {vesk_release.PRODUCT["sku"]: "1.1.0"},
          "control state after logout")
    status, _, _, _ = account.json("POST", "/api/vesk/session", "{}", bearer=access)
    check(status == 401, "a revoked access token is refused")
    status, _, _, _ = account.json("POST", "/api/vesk/refresh", '{"refreshToken":"%s"}' % refresh)
    check(status == 401, "a revoked refresh token is refused")

    # The request log: in order, with the agreed fields, and without any secret.
    with open(os.path.join(options.state, "requests.log")) as log:
        text = log.read()
    records = [json.loads(line) for line in text.splitlines()]
    status, _, logged, _ = control.json("GET", "/control/log")
    check(logged == records, "control log equals requests.log")
    check(all({"origin", "method", "path", "status"} <= set(r) for r in records), "every record has the fields")
    grants = [r.get("grant") for r in records if r["path"] in ("/api/vesk/token", "/api/vesk/refresh")]
    check(grants == ["code"] * 5 + ["refresh"] * 3, "token and refresh requests are logged in order (%r)" % grants)
    check(not any(s and s in text for s in secrets_seen), "no token, code or verifier in the request log")
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
