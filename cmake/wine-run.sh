#!/bin/sh
# wine-run.sh DEFAULT_PREFIX PROGRAM [ARGUMENT...]: runs a program of the Windows build under
# wine, in WINEPREFIX when one is set and in DEFAULT_PREFIX (inside the build tree) otherwise.
default_prefix=$1
shift
: "${WINEPREFIX:=$default_prefix}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}" # no offer to install .NET or a browser engine
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
