#!/usr/bin/env bash
# Makes throwaway update material in OUTDIR for the update tests, with Debian's minisign and
# openssl: two minisign key pairs without a password (k.* is the trusted one, other.* a
# stranger's; k.pub.b64 is the trusted public key file in base64, the form a context carries), a
# test certificate authority (ca.pem, ca.key) and a certificate for 127.0.0.1 signed by it
# (srv.pem, srv.key), valid for ten years (the material of a build folder outlives many runs). Nothing here may ever sign a real release.
#
#   make_update_test_material.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_update_test_material.sh OUTDIR}
mkdir -p "$out"
cd "$out"
rm -f k.pub k.key other.pub other.key
minisign -G -W -p k.pub -s k.key </dev/null >/dev/null
minisign -G -W -p other.pub -s other.key </dev/null >/dev/null
base64 -w0 k.pub > k.pub.b64
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 -subj /CN=vantrel-test-ca \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout srv.key -out srv.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > srv.ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile srv.ext \
  -out srv.pem 2>/dev/null
rm -f srv.csr srv.ext ca.srl
