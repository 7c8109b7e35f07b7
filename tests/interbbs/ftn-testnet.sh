#!/usr/bin/env bash
# Sets up a loopback FTN network of two systems, each with its own mailer
# (binkd) on its own 127.0.0.1 port and its own tosser (crashmail) with a
# JAM area for the echo FSX_DAT linked to the other system:
#
#   system a: 21:1/100, binkd on 127.0.0.1:PORT_A, in DIR/a
#   system b: 21:1/101, binkd on 127.0.0.1:PORT_B, in DIR/b
#
#   tests/interbbs/ftn-testnet.sh DIR PORT_A PORT_B
#
# FTN_ADDRESS_A and FTN_ADDRESS_B give the systems other addresses. The two
# share a session password, as a hub and its node do (SBBSecho, the tosser
# of Synchronet boards, takes no echomail from a binkp session without one):
# FTN_PASSWORD, else one made up for this network, in DIR/password. binkd
# puts what comes in a session with the password in inbound/, anything else
# in insecure/, which no tosser reads; crashmail's NODE line names the same
# password for the packets.
#
# Each system's directory holds binkd.cfg and crashmail.prefs, the mailer's
# inbound and outbound, toss/ (where packets for crashmail TOSSDIR go, the
# IBOL_OUTBOUND of a tavi), msg/fsx_dat.* (the echo's JAM base, IBOL_BASE)
# and msg/bad.* (crashmail's BAD area, where duplicates go), the logs, and a
# tavi: tavi/ is its system directory (TAVI.INI sharing the wall, the BBS
# log TAVI.LOG) and tavi/data its data directory. Nothing listens until
# binkd is started; then, for a line from a to b:
#
#   binkd -s -q DIR/b/binkd.cfg &                        # b listens
#   tavi --local --system-dir DIR/a/tavi DIR/a/tavi/data # a caller on a adds a line
#   tavi-admin --system-dir DIR/a/tavi DIR/a/tavi/data ibol export
#   crashmail SETTINGS DIR/a/crashmail.prefs TOSSDIR DIR/a/toss NOSECURITY
#   binkd -p -q -P 21:1/101@fsxnet DIR/a/binkd.cfg       # a calls b, sends, quits
#   crashmail SETTINGS DIR/b/crashmail.prefs TOSS
#   tavi-admin --system-dir DIR/b/tavi DIR/b/tavi/data ibol import
#
# crashmail says most failures only in its log (DIR/x/crashmail.log), on
# lines starting with "!", and exits 0; a configuration it cannot use ends
# it with status 10 and a message on standard output.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 DIR PORT_A PORT_B" >&2
    exit 2
fi
root=$(realpath -m "$1")
port_a=$2
port_b=$3
address_a=${FTN_ADDRESS_A:-21:1/100}
address_b=${FTN_ADDRESS_B:-21:1/101}
mkdir -p "$root"
# Eight characters at most: crashmail's limit for a packet password.
password=${FTN_PASSWORD:-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')}
printf '%s\n' "$password" >"$root/password"

# system NAME ADDRESS PORT LINK LINK_PORT
system() {
    local name=$1 address=$2 port=$3 link=$4 link_port=$5
    local d="$root/$name"
    mkdir -p "$d"/{inbound,insecure,outbound,toss,tmp,msg,tavi/data}
    cat >"$d/tavi/TAVI.INI" <<INI
USE_CURSKEYS=N
INTERBBS=Y
IBOL_ADDRESS=$address
IBOL_SOURCE=System ${name^^}
IBOL_AREA=FSX_DAT
IBOL_BASE=$d/msg/fsx_dat
IBOL_OUTBOUND=$d/toss
INI
    cat >"$d/crashmail.prefs" <<PREFS
SYSOP "Sysop $name"
LOGFILE "$d/crashmail.log"
LOGLEVEL 3
DUPEFILE "$d/crashmail.dupes" 200
DUPEMODE BAD
DEFAULTZONE 21
INBOUND "$d/inbound"
OUTBOUND "$d/outbound"
TEMPDIR "$d/tmp"
CREATEPKTDIR "$d/tmp"
PACKETDIR "$d/outbound"
STATSFILE "$d/crashmail.stats"
CHECKSEENBY
AKA $address
DOMAIN "fsxnet"
NODE $link "" "$password"
AREA "BAD" $address JAM "$d/msg/bad"
AREA "FSX_DAT" $address JAM "$d/msg/fsx_dat"
EXPORT $link
PREFS
    cat >"$d/binkd.cfg" <<CFG
log $d/binkd.log
loglevel 4
domain fsxnet $d/outbound 21
address $address@fsxnet
sysname "System $name"
sysop "Sysop $name"
location "Loopback"
nodeinfo 115200,TCP,BINKP
iport $port
oport $link_port
listen 127.0.0.1:$port
bindaddr 127.0.0.1
connect-timeout 5
timeout 20
inbound $d/inbound
inbound-nonsecure $d/insecure
temp-inbound $d/tmp
pid-file $d/binkd.pid
node $link@fsxnet 127.0.0.1:$link_port $password
CFG
}

system a "$address_a" "$port_a" "$address_b" "$port_b"
system b "$address_b" "$port_b" "$address_a" "$port_a"
