#!/usr/bin/env bash
# Signs FILE in place with Authenticode through osslsigncode: SHA-256, the product's name, and a
# time stamp where a server is given. "-" for PASSWORD_FILE or TIMESTAMP_URL means none.
# Usage: sign-file.sh CERT KEY PASSWORD_FILE TIMESTAMP_URL FILE
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: sign-file.sh CERT KEY PASSWORD_FILE TIMESTAMP_URL FILE" >&2; exit 2; }
cert=$1 key=$2 password_file=$3 timestamp_url=$4 file=$5
args=(sign -certs "$cert" -key "$key" -h sha256 -n "Tovalo Quickport")
[ "$password_file" = - ] || args+=(-readpass "$password_file")
[ "$timestamp_url" = - ] || args+=(-ts "$timestamp_url")
rm -f "$file.signed"
osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >/dev/null
mv -f "$file.signed" "$file"
