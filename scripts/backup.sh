#!/usr/bin/env bash
# Backups of zeltra's database, which holds everything:
#   scripts/backup.sh backup [FILE]    a consistent dump, compressed, taken while the
#                                      server runs (default FILE:
#                                      var/backups/NAME-YYYY-MM-DD-HHMMSS.sql.gz)
#   scripts/backup.sh restore FILE     loads a dump into the database, which must be
#                                      empty (made when missing)
# The database is ZELTRA_DB_NAME on ZELTRA_DB_HOST:ZELTRA_DB_PORT as ZELTRA_DB_USER
# with ZELTRA_DB_PASSWORD, all from the environment (`./zeltra backup` and
# `./zeltra restore` set them from the release build and the development secrets).
# The password goes to the clients in a file only this user can read, never on their
# command line, where any user of the machine could see it.
set -euo pipefail

: "${ZELTRA_DB_HOST:?}" "${ZELTRA_DB_PORT:?}" "${ZELTRA_DB_NAME:?}" "${ZELTRA_DB_USER:?}"
: "${ZELTRA_DB_PASSWORD?}"
# The name goes into SQL text and file names: letters, digits and underscores only.
[[ $ZELTRA_DB_NAME =~ ^[A-Za-z0-9_]+$ ]] || { echo "ZELTRA_DB_NAME: letters, digits and _ only" >&2; exit 2; }

options=$(mktemp "${TMPDIR:-/tmp}/zeltra-backup.XXXXXX")
trap 'rm -f "$options"' EXIT
chmod 600 "$options"
# The first host of a cluster's list is the one dumped from or loaded into.
printf '[client]\nhost=%s\nport=%s\nuser=%s\npassword="%s"\nprotocol=tcp\n' \
  "${ZELTRA_DB_HOST%%,*}" "$ZELTRA_DB_PORT" "$ZELTRA_DB_USER" \
  "$(sed 's/[\\"]/\\&/g' <<<"$ZELTRA_DB_PASSWORD")" >"$options"

client() { mariadb --defaults-extra-file="$options" "$@"; }

backup() {
  local file=${1:-var/backups/$ZELTRA_DB_NAME-$(date +%Y-%m-%d-%H%M%S).sql.gz}
  mkdir -p "$(dirname "$file")"
  umask 077
  # One transaction sees the whole database as it stood at its start, while the
  # server goes on writing; the file appears under its name only once complete.
  mariadb-dump --defaults-extra-file="$options" --single-transaction --quick --hex-blob \
    --routines --triggers "$ZELTRA_DB_NAME" | gzip >"$file.part"
  mv "$file.part" "$file"
  echo "$file"
}

restore() {
  local file=${1:?usage: scripts/backup.sh restore FILE}
  [[ -f $file ]] || { echo "no such file: $file" >&2; exit 1; }
  # A damaged or cut file is found before anything of it is loaded.
  gzip -t "$file"
  client -e "CREATE DATABASE IF NOT EXISTS \`$ZELTRA_DB_NAME\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  local tables
  tables=$(client -N -e "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '$ZELTRA_DB_NAME'")
  if [[ $tables != 0 ]]; then
    echo "the database $ZELTRA_DB_NAME holds $tables tables: a backup is restored into an" \
      "empty one (drop it, or give another ZELTRA_DB_NAME)" >&2
    exit 1
  fi
  gzip -dc "$file" | client "$ZELTRA_DB_NAME"
  echo "restored $file into $ZELTRA_DB_NAME"
}

case "${1:-}" in
  backup) shift; backup "$@" ;;
  restore) shift; restore "$@" ;;
  *)
    echo "usage: scripts/backup.sh backup [FILE] | restore FILE" >&2
    exit 2
    ;;
esac
