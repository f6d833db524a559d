#!/usr/bin/env bash
# Makes the tests' code-signing certificates with openssl into OUTDIR, anew on every call:
#   publisher  "Brenmark" issued by the test authority
#   foreign    another subject issued by the same authority
#   impostor   the publisher's subject issued by a second authority of the same name, own key
# Each gets NAME.key (PEM, no password) and NAME.chain.pem (its certificate, then its issuer's).
# Test keys only: made at build time, never committed.
set -euo pipefail
out="${1:?usage: make-test-signers.sh OUTDIR}"
mkdir -p "$out"
cd "$out"
rm -f ./*.key ./*.crt ./*.pem ./*.csr ./*.srl ./*.cnf

authority() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 3650 -subj "$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
signer() {  # name subject authority
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$1.cnf"
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -out "$1.crt" -days 3650 \
    -extfile "$1.cnf" 2>/dev/null
  cat "$1.crt" "$3.crt" >"$1.chain.pem"
}

authority authority "/O=Tovalo Test/CN=Tovalo Test Code Signing CA"
authority authority2 "/O=Tovalo Test/CN=Tovalo Test Code Signing CA"
signer publisher "/C=JP/O=Brenmark/CN=Brenmark" authority
signer foreign "/C=JP/O=Another Maker/CN=Another Maker" authority
signer impostor "/C=JP/O=Brenmark/CN=Brenmark" authority2
