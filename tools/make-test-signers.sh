#!/usr/bin/env bash
# Makes the tests' code-signing certificates with openssl into OUTDIR, anew on every call:
#   publisher  "Brenmark" issued by the test authority
#   foreign    another subject issued by the same authority
#   impostor   the publisher's subject issued by a second authority of the same name, own key
#   issued     the publisher's subject issued by an intermediate authority of the first one
#   renewed    the publisher's subject, new key, issued by a re-keyed intermediate of the same name
# Each gets NAME.key (PEM, no password) and NAME.chain.pem (its certificate, then its issuers' up
# to the root).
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
issue() {  # name subject authority extensions
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  printf '%b' "$4" >"$1.cnf"
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -out "$1.crt" -days 3650 \
    -extfile "$1.cnf" 2>/dev/null
  if [ -f "$3.chain.pem" ]; then cat "$1.crt" "$3.chain.pem"; else cat "$1.crt" "$3.crt"; fi >"$1.chain.pem"
}
intermediate() {  # name subject authority
  issue "$1" "$2" "$3" 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n'
}
signer() {  # name subject authority
  issue "$1" "$2" "$3" 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\nauthorityKeyIdentifier=keyid\n'
}

authority authority "/O=Tovalo Test/CN=Tovalo Test Code Signing CA"
authority authority2 "/O=Tovalo Test/CN=Tovalo Test Code Signing CA"
signer publisher "/C=JP/O=Brenmark/CN=Brenmark" authority
signer foreign "/C=JP/O=Another Maker/CN=Another Maker" authority
signer impostor "/C=JP/O=Brenmark/CN=Brenmark" authority2
intermediate issuing "/O=Tovalo Test/CN=Tovalo Test Issuing CA" authority
intermediate issuing2 "/O=Tovalo Test/CN=Tovalo Test Issuing CA" authority
signer issued "/C=JP/O=Brenmark/CN=Brenmark" issuing
signer renewed "/C=JP/O=Brenmark/CN=Brenmark" issuing2
