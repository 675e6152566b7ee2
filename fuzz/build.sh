#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (Debian package
# libclang-rt-14-dev): the XML parser, the web server's request reader, its
# page-template engine, its DOM loader for CIM-XML, its form and multipart
# parsers, plancast's own XML library and the event text. The web server's
# sources are compiled once (in parallel, through ccache when there is one)
# for the three targets that use them. The ctest "fuzz_targets" runs this
# and each target briefly (fuzz/run-briefly.sh).
#
#   fuzz/build.sh [output-dir]          (default: build-fuzz)
#   build-fuzz/xml_parse_fuzzer -dict=fuzz/xml.dict -max_total_time=300 \
#       build-fuzz/corpus fuzz/corpus
#   build-fuzz/http_request_fuzzer -dict=fuzz/http.dict -max_total_time=300 \
#       build-fuzz/http-corpus fuzz/http-corpus
#   build-fuzz/template_fuzzer -dict=fuzz/template.dict -max_total_time=300 \
#       build-fuzz/template-corpus fuzz/template-corpus
#   build-fuzz/dom_fuzzer -dict=fuzz/xml.dict -max_total_time=300 \
#       build-fuzz/dom-corpus fuzz/dom-corpus
#   build-fuzz/form_fuzzer -max_total_time=300 build-fuzz/form-corpus fuzz/form-corpus
#   build-fuzz/plancast_xml_fuzzer -dict=fuzz/plancast-xml.dict -max_total_time=300 \
#       build-fuzz/plancast-corpus fuzz/plancast-corpus
#   build-fuzz/evtext_fuzzer -max_total_time=300 build-fuzz/evtext-corpus fuzz/evtext-corpus
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
jobs=${FUZZ_JOBS:-4}
for corpus in corpus http-corpus template-corpus dom-corpus form-corpus plancast-corpus evtext-corpus; do
  mkdir -p "$out/$corpus"
done
compiler=(clang++)
command -v ccache >/dev/null && compiler=(ccache clang++)
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all)
link() { "${compiler[@]}" "${flags[@]}" -fsanitize=fuzzer "$@"; }

link -I. xml/*.cpp fuzz/xml_parse_fuzzer.cpp -ldl -pthread -o "$out/xml_parse_fuzzer"
echo "built $out/xml_parse_fuzzer"

# The web server's layers and the test support, as objects once. Headers
# are named from the project root. The folder is emptied first: objects of
# sources that were moved or removed since the last build are never linked.
webserver_includes=(-I.)
objects=$out/webserver-objects
rm -rf "$objects"
mkdir -p "$objects"
export objects
{ find webserver -name '*.cpp' -not -path '*/tests/*' | sort; echo platform/outside/FixedPath.cpp; } |
  xargs -P "$jobs" -I{} sh -c 'src=$1; shift; "$@" -c "$src" -o "$objects/$(echo "$src" | tr / _).o"' sh {} \
    "${compiler[@]}" "${flags[@]}" -fsanitize=fuzzer-no-link "${webserver_includes[@]}"
webserver_objects=("$objects"/*.o)
webserver_libraries=(-lssl -lcrypto -lexpat -ldl -pthread)
for target in http_request_fuzzer template_fuzzer dom_fuzzer form_fuzzer; do
  link "${webserver_includes[@]}" "${webserver_objects[@]}" "fuzz/$target.cpp" "${webserver_libraries[@]}" \
    -o "$out/$target"
  echo "built $out/$target"
done

link -I. Utils/plancast/lib/*.cpp fuzz/plancast_xml_fuzzer.cpp -o "$out/plancast_xml_fuzzer"
echo "built $out/plancast_xml_fuzzer"
link -I. tc/rack/TZKCHIF/ipmb/evtext.cpp fuzz/evtext_fuzzer.cpp -o "$out/evtext_fuzzer"
echo "built $out/evtext_fuzzer"
