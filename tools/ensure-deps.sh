# Installs the build and test tools this project needs, only when they are missing.
ensure_deps() {
    local need=()
    command -v cmake >/dev/null || need+=(cmake)
    command -v ninja >/dev/null || need+=(ninja-build)
    command -v g++ >/dev/null || need+=(g++)
    command -v ccache >/dev/null || need+=(ccache)
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
    [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
    # Ray queries, parallel loops, model import, the status window.
    [ -f /usr/include/embree3/rtcore.h ] || need+=(libembree-dev)
    [ -f /usr/include/oneapi/tbb.h ] || need+=(libtbb-dev)
    [ -f /usr/include/assimp/Importer.hpp ] || need+=(libassimp-dev)
    [ -f /usr/include/png.h ] || need+=(libpng-dev)
    [ -f /usr/include/jpeglib.h ] || need+=(libjpeg-dev)
    [ -d /usr/include/x86_64-linux-gnu/qt6/QtWidgets ] || [ -d /usr/include/qt6/QtWidgets ] \
        || need+=(qt6-base-dev)
    # Fuzzing (clang's libFuzzer) and the window's screenshots under a virtual display.
    command -v clang++ >/dev/null || need+=(clang)
    ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
        || need+=(libclang-rt-14-dev)
    command -v Xvfb >/dev/null || need+=(xvfb xauth)
    # The glTF validator used by the export tests runs on Node.js.
    command -v npm >/dev/null || need+=(nodejs npm)
    if [ ${#need[@]} -gt 0 ]; then
        echo "Installing: ${need[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
    fi
}
