#!/usr/bin/env bash
# Every function of the export list and the facade classes' symbols are exported by the
# library; the functions listed as not built yet are indeed not (the list only shrinks).
# Usage: ExportedSymbols.sh <libTessaro.so> <export list> <not-yet-built list>
set -euo pipefail
lib=$1
list=$2
pending=$3
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
names() { grep -v '^#' "$1" | sed '/^[[:space:]]*$/d' | sort -u; }
missing=$(comm -23 <(names "$list" | comm -23 - <(names "$pending")) <(echo "$defined"))
early=$(comm -12 <(names "$pending") <(echo "$defined"))
facade="_ZN7Tessaro10CTlFactory13m_sTLinstanceE
_ZN7Tessaro10CTlFactory11GetInstanceEv
_ZTVN7Tessaro10CTlFactoryE
_ZTVN7Tessaro13CZtGigEDeviceE
_ZTVN7Tessaro14CZtUsb3VDeviceE"
missingFacade=$(comm -23 <(echo "$facade" | sort) <(echo "$defined"))
status=0
if [ -n "$missing" ]; then echo "not exported:"; echo "$missing"; status=1; fi
if [ -n "$missingFacade" ]; then echo "facade symbols not exported:"; echo "$missingFacade"; status=1; fi
if [ -n "$early" ]; then echo "exported, so no longer 'not built yet':"; echo "$early"; status=1; fi
[ $status -eq 0 ] && echo "$(names "$list" | wc -l) functions listed, $(names "$pending" | wc -l) not built yet"
exit $status
