#!/bin/sh
# Makes the certificates the TLS tests use, in the folder given: a test authority (ca.pem,
# trusted through SSL_CERT_FILE), another authority nobody trusts, and server certificates
# with their keys: good (localhost, 127.0.0.1, ::1), wronghost, selfsigned, expired and
# untrusted. Everything is made afresh each time: no key is kept in the source tree.
set -eu
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
names="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"

key ca
openssl req -x509 -new -key ca.key -out ca.pem -subj "/CN=Kadrell Test Authority" -days 2 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
key otherca
openssl req -x509 -new -key otherca.key -out otherca.pem -subj "/CN=Untrusted Test Authority" -days 2 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

# sign NAME AUTHORITY SAN [DAYS]
sign() {
  key "$1"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf '%s\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" \
    -days "${4:-2}" -extfile "$1.ext" 2>/dev/null
}
sign good ca "$names"
sign wronghost ca "subjectAltName=DNS:wrong.example"
sign untrusted otherca "$names"
key selfsigned
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -subj "/CN=selfsigned" -days 2 -addext "$names"

# An expired certificate: the authority signs it with dates long past.
key expired
openssl req -new -key expired.key -out expired.csr -subj "/CN=expired"
mkdir -p issued && : > index.txt
cat > expired.cnf <<CNF
[ca]
default_ca = past
[past]
database = index.txt
new_certs_dir = issued
serial = ca.srl
default_md = sha256
policy = anything
x509_extensions = names
[anything]
commonName = supplied
[names]
$names
CNF
openssl ca -batch -config expired.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200201000000Z 2>/dev/null

# The authority again, as a folder of hashed names for SSL_CERT_DIR.
mkdir -p authorities
cp ca.pem "authorities/$(openssl x509 -hash -noout -in ca.pem).0"
