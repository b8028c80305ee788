#!/usr/bin/env bash
# Makes a throw-away code-signing certificate and time-stamp authority in FOLDER, for signing runs
# without the company's certificate (CI): signing.pem and signing.pfx (its password taken from
# $TOVA_SIGN_PASSWORD), and tsa.pem with ts.cnf for tools/windows/timestampserver.py. Both
# certificates are valid for a day.
#   tools/windows/throwawaysigning.sh FOLDER
set -euo pipefail
cd "${1:?usage: tools/windows/throwawaysigning.sh FOLDER}"
: "${TOVA_SIGN_PASSWORD:?the password of signing.pfx}"
certificate() {  # name, common name, extended key usage
    openssl req -x509 -newkey rsa:3072 -sha256 -days 1 -nodes -subj "/CN=$2" \
        -addext "extendedKeyUsage=$3" -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
certificate signing "Tova throw-away code signing" codeSigning
certificate tsa "Tova throw-away time stamps" critical,timeStamping
openssl pkcs12 -export -inkey signing.key -in signing.pem -out signing.pfx \
    -passout env:TOVA_SIGN_PASSWORD
rm signing.key
cat >ts.cnf <<'CONFIG'
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = ./tsa.serial
signer_cert = ./tsa.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
