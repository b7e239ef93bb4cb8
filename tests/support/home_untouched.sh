#!/bin/sh
# Runs a test program under an empty HOME, with no XDG folders set, and fails
# when anything appears in that HOME: every child a test starts must be given
# a scratch home of its own.
home=$(mktemp -d "${TMPDIR:-/tmp}/mivra-untouched-XXXXXX") || exit 1
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
  HOME="$home" "$@"
rc=$?
left=$(find "$home" -mindepth 1 | head -n 20)
rm -rf "$home"
if [ -n "$left" ]; then
  echo "written into HOME:"
  echo "$left"
  exit 1
fi
exit $rc
