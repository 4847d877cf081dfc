#!/usr/bin/env bash
# The simulator's folders include one way, each only the parts below it (app.h draws them):
#   report -> diagnosis -> session -> input -> common;  platform (Windows) -> common, input.
# Fails naming every include that reaches up or sideways.
set -uo pipefail
sim=${1:?usage: check_layers.sh tools/varnel-sim}
declare -A allowed=(
  [common]="common"
  [input]="common input"
  [session]="common input session"
  [diagnosis]="common input session diagnosis"
  [report]="common input session diagnosis report"
  [platform]="common input platform"
)
status=0
for part in "${!allowed[@]}"; do
  for file in "$sim/$part"/*; do
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%\"*}
      folder=${target%%/*}
      [[ $target == */* ]] || continue
      case " engine text host module " in *" $folder "*) continue ;; esac
      if [[ " ${allowed[$part]} " != *" $folder "* ]]; then
        echo "$file: includes $target, which $part/ may not"
        status=1
      fi
    done < <(grep -h '^#include "' "$file")
  done
done
exit $status
