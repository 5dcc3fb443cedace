// Text scripts of any bytes, in each encoding, with and without tag.ini. Besides the
// sanitizers' checks: every jump lands inside the script, every label too, and the
// precompiled form reads back to the same script.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/CIni.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"

using namespace kadrell;

namespace {

std::shared_ptr<const CIni> tagIni(TextEncoding encoding) {
    auto ini = std::make_shared<CIni>(encoding);
    ini->parse("[bg]\n0=file\n1=time\n[if]\n0=exp\n[lua]\n0=script\n");
    return ini;
}

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto encoding = static_cast<TextEncoding>(data[0] % 3);
    const bool withIni = data[0] & 4;
    CKadrellParser parser(encoding, withIni ? tagIni(encoding) : nullptr);
    parser.setText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    parser.run();
    const CScript script = parser.takeScript();

    const auto count = static_cast<int64_t>(script.blocks.size());
    for (const CScriptBlock& block : script.blocks) {
        require(!block.name().empty());
        if (const std::string* target = block.find(kJumpIndex)) {
            const int64_t index = std::stoll(*target);
            require(index >= 0 && index <= count);
        }
    }
    for (const auto& [name, index] : script.labels) require(index >= 0 && index <= count);

    CScript reread;
    require(readKsb(writeKsb(script), reread) == KsbStatus::Complete);
    require(reread == script);
    return 0;
}
