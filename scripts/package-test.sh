#!/usr/bin/env bash
# The Debian package on a clean Debian 12 system (./zeltra package --test, as root):
# installs it with apt-get in a fresh root booted with systemd, beside a MariaDB,
# writes the passwords, starts the service, logs in over HTTP and gets the dashboard;
# then removes it and checks that only its configuration is left, and purges that.
#
#   scripts/package-test.sh build/package/zeltra_1.0.0_amd64.deb
#
# The Debian root is made once with debootstrap, from the mirror this machine's apt
# uses, and kept under build/package/debian-root/; every run boots a copy of it with
# systemd-nspawn, on a network of its own (loopback only), so nothing on this
# machine's ports is touched. What needs the mirror (the package's dependencies,
# MariaDB) is fetched into the copy before it boots; apt-get installs from its cache.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deb=$(realpath "${1:?usage: scripts/package-test.sh zeltra_VERSION_amd64.deb}")
base=$root/build/package/debian-root
suite=bookworm

fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "== $*"; }

[[ $(id -u) -eq 0 ]] || fail "debootstrap and systemd-nspawn need root"
[[ -f $deb ]] || fail "no package $deb"

# The mirror apt uses here: the first URI of the Debian sources, in either format.
mirror() {
  local uri
  uri=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v -- '-security' | head -n 1 || true)
  [[ -n $uri ]] || uri=$(awk '$1 == "deb" && $2 !~ /^\[/ && $3 == "'$suite'" {print $2; exit}' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
  [[ -n $uri ]] || fail "no Debian mirror in /etc/apt/sources.list*"
  echo "$uri"
}

if [[ ! -f $base/.complete ]]; then
  step "making a Debian $suite root with debootstrap (once; kept in build/package/)"
  rm -rf "$base"
  mkdir -p "$(dirname "$base")"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,curl,ca-certificates \
    "$suite" "$base" "$(mirror)" >"$base.log" 2>&1 || { tail -n 20 "$base.log" >&2; fail "debootstrap failed"; }
  touch "$base/.complete"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-package-test.XXXXXX")
machine=""
cleanup() {
  if [[ -n $machine ]]; then
    inside systemctl poweroff >/dev/null 2>&1 || kill "$machine" 2>/dev/null || true
    wait "$machine" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "a fresh copy of the root"
cp -a "$base" "$work/root"
cp "$deb" "$work/root/root/"
# No console login and no first-boot questions on the container's terminal, and no
# wait for a network it will never have (the unit wants network-online.target, for a
# database on another machine).
chroot "$work/root" systemctl mask -q console-getty.service systemd-firstboot.service \
  systemd-networkd-wait-online.service
package=/root/$(basename "$deb")
chroot "$work/root" apt-get update -qq
chroot "$work/root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --download-only "$package" mariadb-server >/dev/null

step "booting it with systemd"
systemd-nspawn -q -D "$work/root" --register=no --keep-unit --private-network \
  --console=pipe -b >"$work/console.log" 2>&1 </dev/null &
machine=$!
leader=""
for _ in $(seq 1 100); do
  leader=$(pgrep -P "$machine" -x systemd || true)
  [[ -n $leader ]] && break
  sleep 0.1
done
[[ -n $leader ]] || { cat "$work/console.log" >&2; fail "the container did not start"; }
inside() { nsenter -t "$leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
for _ in $(seq 1 100); do
  inside true 2>/dev/null && break
  sleep 0.1
done
# systemd answers on its bus a moment after it started.
state=""
for _ in $(seq 1 100); do
  state=$(inside systemctl is-system-running --wait 2>/dev/null || true)
  [[ -n $state ]] && break
  sleep 0.1
done
[[ $state == running ]] ||
  { inside systemctl --failed --no-pager >&2 || true; fail "the container's systemd is ${state:-silent}"; }

# Everything else runs inside, as one script.
inside /bin/bash -s "$package" "$(stat -c %s "$deb")" <<'INSIDE'
set -euo pipefail
package=$1 package_bytes=$2
fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "== $*"; }
export DEBIAN_FRONTEND=noninteractive

step "apt-get install $package"
start=$(date +%s%N)
apt-get install -y -qq "$package" >/tmp/install.log 2>&1 ||
  { cat /tmp/install.log >&2; fail "the package did not install"; }
install_ms=$(( ($(date +%s%N) - start) / 1000000 ))
grep -q "zeltra: write the database password" /tmp/install.log ||
  fail "the package did not say which secrets to write"
systemctl is-enabled -q zeltra || fail "the service is not enabled"
for key in signing_key session_key; do
  [[ -s /etc/zeltra/$key && $(stat -c %a /etc/zeltra/$key) == 600 ]] || fail "no $key made"
done

step "MariaDB, the database and its user, the passwords"
apt-get install -y -qq mariadb-server >/tmp/mariadb.log 2>&1 ||
  { cat /tmp/mariadb.log >&2; fail "MariaDB did not install"; }
systemctl start mariadb
db_password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
admin_password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
mariadb <<SQL
CREATE DATABASE zeltra CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'zeltra'@'127.0.0.1' IDENTIFIED BY '$db_password';
CREATE USER 'zeltra'@'localhost' IDENTIFIED BY '$db_password';
GRANT ALL ON zeltra.* TO 'zeltra'@'127.0.0.1', 'zeltra'@'localhost';
SQL
(umask 077 && printf '%s' "$db_password" >/etc/zeltra/db_password &&
  printf '%s' "$admin_password" >/etc/zeltra/admin_password)

step "systemctl start zeltra, log in, the dashboard"
start=$(date +%s%N)
systemctl start zeltra
for _ in $(seq 1 150); do
  [[ $(curl -fs http://127.0.0.1:3000/healthz 2>/dev/null) == ok ]] && break
  sleep 0.2
done
[[ $(curl -fs http://127.0.0.1:3000/healthz) == ok ]] ||
  { journalctl -u zeltra --no-pager | tail -n 30 >&2; fail "the service does not answer"; }
ready_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $(stat -c %U /proc/"$(systemctl show -p MainPID --value zeltra)") != root ]] ||
  fail "the server runs as root"
curl -fs -o /dev/null -c /tmp/cookies --data-urlencode "username=admin" \
  --data-urlencode "password=$admin_password" http://127.0.0.1:3000/login
grep -q login-session /tmp/cookies || fail "the login failed"
curl -fsS -b /tmp/cookies http://127.0.0.1:3000/ | grep -q "<h1>Dashboard</h1>" ||
  fail "no dashboard after the login"
journalctl -u zeltra --no-pager | grep -q '"GET / HTTP/1.1" 200' ||
  fail "the access log is not in the journal"
exposure=$(systemd-analyze security zeltra.service --no-pager 2>/dev/null |
  sed -n 's/.*Overall exposure level for zeltra.service: *//p')

step "apt-get remove zeltra"
dpkg -L zeltra | sort -r >/tmp/files
apt-get remove -y -qq zeltra >/tmp/remove.log 2>&1 || { cat /tmp/remove.log >&2; fail "remove failed"; }
! systemctl is-active -q zeltra || fail "the service still runs"
! pgrep -x zeltra >/dev/null || fail "a zeltra process is left"
while read -r path; do
  [[ -d $path && ! -L $path ]] && continue  # a directory others share, such as /usr/sbin
  [[ ! -e $path ]] || fail "$path is left"
done </tmp/files
[[ ! -e /usr/share/zeltra ]] || fail "/usr/share/zeltra is left"
[[ $(dpkg-query -W -f='${Status}' zeltra) == "deinstall ok config-files" ]] ||
  fail "dpkg does not keep only the configuration"
for secret in db_password admin_password signing_key session_key; do
  [[ -s /etc/zeltra/$secret ]] || fail "the removal took /etc/zeltra/$secret"
done
[[ $(mariadb -N -e "SELECT COUNT(*) FROM zeltra.teachers") =~ ^[0-9]+$ ]] ||
  fail "the removal touched the database"

step "apt-get purge zeltra"
apt-get purge -y -qq zeltra >/tmp/purge.log 2>&1 || { cat /tmp/purge.log >&2; fail "purge failed"; }
[[ ! -e /etc/zeltra ]] || fail "the purge left /etc/zeltra"
! dpkg-query -W zeltra >/dev/null 2>&1 || fail "dpkg still knows the package after the purge"
! ls /etc/systemd/system/*/zeltra.service /etc/systemd/system/zeltra.service >/dev/null 2>&1 ||
  fail "the purge left the service's enablement"

echo "package: $(( package_bytes / 1024 )) KiB; apt-get install: $install_ms ms;" \
  "start to first answer: $ready_ms ms; systemd-analyze security: ${exposure:-?}"
INSIDE
echo "package test: passed"
