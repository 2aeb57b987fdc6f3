#!/usr/bin/env bash
# Rewrites fuzz/dict/*.dict from the program itself: command and flag names
# from the help of a built xfrutil (default build/src/xfrutil), record keys from
# the service records. Run it after commands, flags or records change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/src/xfrutil}
dict=$root/fuzz/dict

commands=$("$bin" --help | sed -n '/^Available Commands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')
flags=$({ "$bin" --help; for c in $commands; do [ "$c" = help ] || "$bin" "$c" --help; done; } |
        grep -o -- '--[a-z0-9-]*' | sort -u)
keys=$(grep -ho 'XFR_FIELD([A-Za-z]*, [A-Za-z]*)' "$root"/src/service/*.h |
       sed 's/.*, \([A-Za-z]*\))/\1/' | sort -u)

{
  echo '# Command names, flag names and the token forms the parser knows.'
  for c in $commands; do echo "\"$c\""; done
  for f in $flags; do echo "\"$f\""; echo "\"$f=\""; done
  for t in -e -u -i -k -c -r -h -k= -- = -9999 true false 0x7fffffff; do echo "\"$t\""; done
  echo '"\x00"'
} >"$dict/cli.dict"

{
  echo '# Record keys and the JSON tokens the file reader meets.'
  for k in $keys Endpoint Userid AccessKeySecret AccessKeyId; do echo "\"\\\"$k\\\":\""; done
  for t in '{' '}' '[' ']' ':' ',' null true false '\"' '\\u0000' '\\ud800' 1e999 -0 \
           9223372036854775808 2147483648; do echo "\"$t\""; done
} >"$dict/config.dict"

{
  echo '# Element names of the answers and the XML forms the reader meets.'
  for k in $keys Error Code RequestId HostId; do echo "\"<$k>\""; echo "\"</$k>\""; done
  for t in '<![CDATA[' ']]>' '<!--' '-->' '<?xml version=\"1.0\"?>' '<!DOCTYPE a [' \
           '<!ENTITY e \"v\">' '&amp;' '&#x41;' 'xmlns:p=\"u\"' '<p:' '/>' true false \
           2147483647 -9223372036854775808; do echo "\"$t\""; done
} >"$dict/xml.dict"
echo "make_dicts: wrote $(cat "$dict"/*.dict | grep -vc '^#') entries"
