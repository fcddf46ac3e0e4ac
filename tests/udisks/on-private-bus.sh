#!/bin/sh
# Runs a program on a private D-Bus bus that stands in for the system bus too,
# so that a stand-in service started there is the one the program finds.
exec dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS exec "$@"' sh "$@"
