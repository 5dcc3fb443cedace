// Precompiled scripts of any bytes after the "KSB" header. What reads must write back and
// read again to the same script.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/KsbFormat.h"

using namespace kadrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The header is given, so that the fuzzer spends its time on the entries. An exact-size
    // copy makes any read past the end an address error.
    std::vector<uint8_t> bytes = {'K', 'S', 'B'};
    bytes.insert(bytes.end(), data, data + size);
    CScript script;
    const KsbStatus status = readKsb(bytes.data(), bytes.size(), script);
    if (status == KsbStatus::NotKsb) std::abort();

    CScript reread;
    if (readKsb(writeKsb(script), reread) != KsbStatus::Complete || !(reread == script)) {
        std::abort();
    }
    return 0;
}
