# Shared by the stand-in system tools of the end-to-end run (sourced, not run). They read the
# release files that tests/e2e/service builds: signed archives (a content tar, a signed statement
# and its signature) for disk images and installer packages, and signed bundles. Signatures are
# Ed25519, checked with the openssl command against the code-signing key of the run, whose public
# half is derived here from the same fixed seed the service signs with.

VESK_CODE_SEED='quillfen vesk end-to-end code signing key'

# One line per call in calls.log beside the tools: the tool's name and its arguments, tab-separated.
vesk_log() {
    { printf '%s' "$1"; shift; for argument in "$@"; do printf '\t%s' "$argument"; done; printf '\n'; } \
        >> "$here/calls.log"
}

# A private scratch folder, removed on exit.
vesk_scratch() {
    scratch=$(mktemp -d /tmp/vesk-tool.XXXXXX) || exit 1
    trap 'rm -rf "$scratch"' EXIT
    trap 'exit 1' HUP INT TERM
}

# $scratch/code.pub: the public key that every signature of the run must verify with.
vesk_public_key() {
    [ -s "$scratch/code.pub" ] && return 0
    seed=$(printf '%s' "$VESK_CODE_SEED" | sha256sum | cut -c1-64)
    printf '302e020100300506032b657004220420%s' "$seed" | tr 'a-f' 'A-F' | basenc --base16 -d > "$scratch/code.der" \
        && openssl pkey -inform DER -in "$scratch/code.der" -pubout -out "$scratch/code.pub" 2> /dev/null
    status=$?
    rm -f "$scratch/code.der"
    return $status
}

# vesk_verify STATEMENT SIGNATURE_BASE64: whether the signature is the code-signing key's over the
# statement's exact bytes.
vesk_verify() {
    vesk_public_key || return 1
    base64 -d < "$2" > "$scratch/signature.bin" 2> /dev/null || return 1
    [ "$(wc -c < "$scratch/signature.bin")" -eq 64 ] || return 1
    openssl pkeyutl -verify -pubin -inkey "$scratch/code.pub" -rawin -in "$1" -sigfile "$scratch/signature.bin" \
        > /dev/null 2>&1
}

# vesk_field FILE NAME: the value of the line "NAME value".
vesk_field() {
    sed -n "s/^$2 //p" "$1" | head -n 1
}

# vesk_plist_string PLIST KEY: a string value of an XML property list as the service writes them.
vesk_plist_string() {
    [ -f "$1" ] || return 0
    sed -n "/<key>$2<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}" "$1" | head -n 1
}

# vesk_open_archive FILE KIND (image or package): the archive holds exactly KIND.info, KIND.sig and
# KIND.tar; the first two are copied into the scratch folder.
vesk_open_archive() {
    [ -f "$1" ] && [ ! -L "$1" ] || return 1
    members=$(tar -t -f "$1" 2> /dev/null | sort) || return 1
    [ "$members" = "$2.info
$2.sig
$2.tar" ] || return 1
    tar -x -O -f "$1" "$2.info" > "$scratch/$2.info" 2> /dev/null \
        && tar -x -O -f "$1" "$2.sig" > "$scratch/$2.sig" 2> /dev/null \
        && [ "$(head -n 1 "$scratch/$2.info")" = "vesk-$2-signature 1" ]
}

# vesk_intact FILE KIND: the content's digest is the one the statement names (the image checksum).
vesk_intact() {
    digest=$(tar -x -O -f "$1" "$2.tar" 2> /dev/null | sha256sum | cut -c1-64)
    [ -n "$digest" ] && [ "$digest" = "$(vesk_field "$scratch/$2.info" sha256)" ]
}

# vesk_signed_archive FILE KIND: opened, intact and signed by the run's key; sets team, authority
# and notarized from the statement.
vesk_signed_archive() {
    vesk_open_archive "$1" "$2" && vesk_intact "$1" "$2" && vesk_verify "$scratch/$2.info" "$scratch/$2.sig" || return 1
    team=$(vesk_field "$scratch/$2.info" team)
    authority=$(vesk_field "$scratch/$2.info" authority)
    notarized=$(vesk_field "$scratch/$2.info" notarized)
    [ -n "$team" ] && [ -n "$authority" ]
}

# vesk_extract FILE KIND FOLDER: the content tar unpacked into FOLDER.
vesk_extract() {
    tar -x -O -f "$1" "$2.tar" | tar -x -C "$3" -f -
}
