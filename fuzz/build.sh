#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (Debian package
# libclang-rt-14-dev): the XML parser, the web server's request reader, its
# page-template engine, plancast's own XML library and the event text.
# Not part of the CMake build or of CI.
#
#   fuzz/build.sh [output-dir]          (default: build-fuzz)
#   build-fuzz/xml_parse_fuzzer -dict=fuzz/xml.dict -max_total_time=300 \
#       build-fuzz/corpus fuzz/corpus
#   build-fuzz/http_request_fuzzer -dict=fuzz/http.dict -max_total_time=300 \
#       build-fuzz/http-corpus fuzz/http-corpus
#   build-fuzz/template_fuzzer -dict=fuzz/template.dict -max_total_time=300 \
#       build-fuzz/template-corpus fuzz/template-corpus
#   build-fuzz/plancast_xml_fuzzer -dict=fuzz/plancast-xml.dict -max_total_time=300 \
#       build-fuzz/plancast-corpus fuzz/plancast-corpus
#   build-fuzz/evtext_fuzzer -max_total_time=300 build-fuzz/evtext-corpus fuzz/evtext-corpus
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
mkdir -p "$out/corpus" "$out/http-corpus" "$out/template-corpus" "$out/plancast-corpus" "$out/evtext-corpus"
clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Ixml -Iplatform/jvrcommon xml/*.cpp fuzz/xml_parse_fuzzer.cpp -ldl -pthread \
  -o "$out/xml_parse_fuzzer"
echo "built $out/xml_parse_fuzzer"
webserver_includes=()
for layer in os core http tls client roles services; do webserver_includes+=("-Iwebserver/$layer"); done
clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "${webserver_includes[@]}" -Iplatform/jvrcommon -Iplatform/outside webserver/*/*.cpp platform/outside/FixedPath.cpp fuzz/http_request_fuzzer.cpp -lssl -lcrypto -ldl -pthread \
  -o "$out/http_request_fuzzer"
echo "built $out/http_request_fuzzer"
clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "${webserver_includes[@]}" -Iplatform/jvrcommon -Iplatform/outside -Itestsupport -Itestsupport/webserver webserver/*/*.cpp platform/outside/FixedPath.cpp fuzz/template_fuzzer.cpp \
  -lssl -lcrypto -ldl -pthread -o "$out/template_fuzzer"
echo "built $out/template_fuzzer"
clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -IUtils/plancast/lib Utils/plancast/lib/*.cpp fuzz/plancast_xml_fuzzer.cpp \
  -o "$out/plancast_xml_fuzzer"
echo "built $out/plancast_xml_fuzzer"
clang++ -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Itc/rack/TZKCHIF/ipmb tc/rack/TZKCHIF/ipmb/evtext.cpp fuzz/evtext_fuzzer.cpp \
  -o "$out/evtext_fuzzer"
echo "built $out/evtext_fuzzer"
