#!/bin/sh
# Starts wine's services for the tests: the wine server, kept up (-p), and
# wineboot, which starts the programs wine keeps running (services.exe,
# winedevice.exe, explorer.exe) and returns once the prefix is ready. Their
# output goes to /dev/null and they run in a session of their own, so that
# no test's pipe or process group holds them: a test that started them
# would wait for them to end (300 s for the first, 2.5 s for each later
# one). A second start finds them up and returns at once.
#   start_wine_services.sh WINE64
wine=$1
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
"$server" -p < /dev/null > /dev/null 2>&1 || true
setsid -w "$wine" wineboot --init < /dev/null > /dev/null 2>&1 || true
exit 0
