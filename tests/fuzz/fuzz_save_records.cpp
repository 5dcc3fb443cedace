// Slots whose records hold hostile blocks, loaded into a running engine. Whatever a record
// holds, a load never runs a tag outside that record's list, and never keeps a block that
// names as its handler a tag reaching outside the game.
//
// The input is read as a little program: each step picks a record (a page, a line-breaking
// setting, a layer, the music, a sound channel, an event handler, a backlog page), a tag name
// (any tag of the engine, a macro or bytes of the input) and attributes. The blocks go into
// the running engine's records, which the engine's own save writes into a slot; every block is
// marked with the record it went into, so the tags wrapped below know where a block came from;
// a name that is no tag would call a macro, which shows as a call after the load.
// With its first byte odd, the input instead is a save file as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "graphics/tags/CSaveData.h"
#include "save/CSaveService.h"
#include "save/RecordCheck.h"
#include "graphics/tags/LayerTags.h"
#include "input/CScriptedInputDevice.h"
#include "media/tags/CKadrellSound.h"
#include "script/CKadrell.h"
#include "script/TagNames.h"
#include "support/TempGameFolder.h"
#include "text/tags/CMessageLayers.h"
#include "text/tags/CTextService.h"
#include "text/tags/MessageTags.h"

using namespace kadrell;

namespace {

enum Record { kPage, kProhibit, kIndent, kLayer, kMusic, kChannel, kHandler, kBacklog, kRecordCount };

std::span<const std::string_view> allowed(Record record) {
    switch (record) {
    case kPage:
    case kBacklog: return kPageRecordTags;
    case kProhibit: return kProhibitRecordTags;
    case kIndent: return kIndentRecordTags;
    case kLayer: return kLayerRecordTags;
    case kMusic: return kMusicRecordTags;
    case kChannel: return kChannelRecordTags;
    default: return kHandlerTags;
    }
}

// The mark a block carries: the record it was put into.
constexpr const char* kMark = "fuzzrecord";

// Tags the rebuild runs by itself, unmarked: the flip that shows the scene, and lydel that an
// animation's replay uses to clear its layer first.
constexpr std::string_view kRebuildTags[] = {"flip", "lydel"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

bool inAnyRecord(std::string_view name) {
    for (int record = 0; record < kRecordCount; ++record)
        if (listed(allowed(static_cast<Record>(record)), name)) return true;
    return listed(kRebuildTags, name);
}

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "a load ran what it must not: %s\n", what.c_str());
    std::abort();
}

bool g_loading = false;

// Every tag of the registry, checked while a load runs.
void watchTags(CKadrell& engine) {
    CTagRegistry& tags = engine.tags();
    for (const std::string& name : tags.names()) {
        CTagRegistry::Handler original = *tags.find(name);
        tags.bind(name, [name, original](CScriptBlock& block, bool quiet) {
            if (g_loading) {
                if (const std::string* mark = block.find(kMark)) {
                    const auto record = static_cast<Record>(std::atoi(mark->c_str()));
                    if (!listed(allowed(record), name)) fault(name + " from record " + *mark);
                    if (const std::string* handler = block.find("handler"); handler && reachesOutsideGame(*handler))
                        fault(name + " handler=" + *handler);
                } else if (!inAnyRecord(name)) {
                    fault(name + " unmarked");
                }
            }
            if (original) original(block, quiet);
        });
    }
}

const char* const kAttributeNames[] = {"id",   "file", "label", "handler", "data", "left",  "top",
                                       "time", "loop", "mode",  "command", "key",  "server", "call",
                                       "to",   "type", "param", "text",    "head", "pair",  "parts"};
const char* const kValues[] = {"", "0", "1", "-1", "bg", "bg.child", "msg", "c", "main.iet", "*top",
                               "nosuch.png", "loop.wav", "20123", "delete", "init", "add", "file",
                               "debug", "lua", "macro1", "$f.x", "65", "2147483647"};

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T, std::size_t N> const T& pick(const T (&table)[N]) { return table[byte() % N]; }
    std::string bytes(std::size_t most) {
        std::string text;
        for (std::size_t count = byte() % (most + 1); count > 0 && !done(); --count) text += static_cast<char>(byte());
        return text;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const std::vector<std::string_view>& tagNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all = {"macro1", ""};
        for (const TagGroup& group : engineTagGroups())
            for (std::string_view name : group.names) all.push_back(name);
        return all;
    }();
    return names;
}

CScriptBlock makeBlock(Reader& in, Record record) {
    const uint8_t how = in.byte();
    std::string name;
    if (how % 4 == 0)
        name = std::string(allowed(record)[in.byte() % allowed(record).size()]);
    else if (how % 4 == 3)
        name = in.bytes(8);
    else
        name = std::string(tagNames()[in.byte() % tagNames().size()]);
    CScriptBlock block(name, in.byte() % 3);
    for (int count = in.byte() % 5; count > 0; --count) {
        const std::string value = in.byte() % 3 == 0 ? in.bytes(12) : std::string(in.pick(kValues));
        block.set(in.pick(kAttributeNames), value);
    }
    block.set(kMark, std::to_string(record));
    return block;
}

// Puts the input's blocks into the records the engine's save writes.
void fillRecords(Reader& in, CKadrell& engine, CEngineGraphics& graphics, CKadrellSound& sound) {
    CMessageLayers& layers = dynamic_cast<CTextService&>(*engine.services().text).layers();
    for (int steps = 0; steps < 24 && !in.done(); ++steps) {
        const auto record = static_cast<Record>(in.byte() % kRecordCount);
        CScriptBlock block = makeBlock(in, record);
        const std::string layer = in.byte() % 2 ? "msg" : "other";
        CMessageLayers::Records& text = layers.records(layer);
        switch (record) {
        case kPage: text.page.push_back(block); break;
        case kProhibit: (in.byte() % 2 ? text.prohibitAtStart : text.pendingProhibit) = block; break;
        case kIndent: (in.byte() % 2 ? text.indentAtStart : text.pendingIndent) = block; break;
        case kLayer: graphics.saveData().appendLayerTag(block); break;
        case kMusic: sound.bgmRecord() = block; break;
        case kChannel: sound.channelRecords()[block.get("id")] = block; break;
        case kHandler:
            if (in.byte() % 2)
                engine.setKeyHandler(in.byte(), in.byte() % 2, block);
            else
                engine.setEventHandler(static_cast<CKadrell::EventSlot>(in.byte() % CKadrell::EventSlotCount), block);
            break;
        case kBacklog: engine.services().backlog->addPage(layer, {block}, {}, ""); break;
        default: break;
        }
    }
}

struct NoHost : IEngineHost {};
struct Window : IRenderWindow {
    TRect<int> getClientRect() const override { return {0, 0, 64, 48}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kadrell::test::TempGameFolder folder; // the current folder from here on
    if (size < 2) return 0;
    Reader in(data, size);
    const bool wholeFile = in.byte() & 1;

    CDynamicVariables::destroy();
    CDynamicVariables& settings = CDynamicVariables::instance();
    settings.setString("ini.Boot", "main.iet");
    settings.setInt("ini.Width", 64);
    settings.setInt("ini.Height", 48);
    settings.setString("GameDataPath", folder.path().string());
    settings.setString("SaveDataPath", folder.path().string());
    setEngineEncoding(TextEncoding::Utf8);
    folder.write("main.iet", "[lyc id=bg width=8 height=8 color=FF0000]\n[chgmsg id=msg]\nHello\n[stop]\n");
    folder.write("macro.iet", "*macro1\n[return]\n");

    CScriptedInputDevice device;
    device.setClientSize(64, 48);
    NoHost host;
    Window window;
    CKadrell engine(device, device, host, 1);
    bindSubsystemTags(engine);
    engine.logger().setSink([](std::string_view) {});
    CEngineGraphics graphics(engine, window);
    if (graphics.init()) return 0;
    CEngineSound sound(engine, nullptr);
    auto service = std::make_unique<CSaveService>(engine, graphics.saveData(), &sound.service());
    CSaveService& save = *service;
    service->bindTags();
    engine.services().save = std::move(service);
    if (!engine.reset(false)) {
        watchTags(engine);
        engine.frame(1000);
        if (wholeFile) {
            folder.write("slot.dat", std::vector<uint8_t>(data + 1, data + size));
        } else {
            fillRecords(in, engine, graphics, sound.service());
            save.Save(true, false, "slot.dat");
        }
        g_loading = true;
        const bool failed = save.Load(false, "slot.dat");
        g_loading = false;
        // A replayed name that is no tag calls the macro of that name: the slot written here
        // stands outside any call, so a call after the load came from a record.
        if (!wholeFile && !failed && !engine.callStack().empty()) fault("a macro call");
        engine.frame(1017);
    }
    // The save service keeps the graphics' records and the sound: it goes before they do.
    engine.services().save = std::make_unique<ISaveService>();
    return 0;
}
