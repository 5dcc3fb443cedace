/*
 * Saves and loads the backlog's part of a save slot through CSerializer's numbered fields. The
 * settings are written flat, and the pages with their blocks, start fonts and the four page-mode
 * tween lists go into one nested record. Loading runs in two steps: readBacklogRecords builds a
 * BacklogSlot without touching the running backlog, and applyBacklogRecords later swaps in a new
 * backlog and fills it. PageRecord and BacklogRecord only give the stored types the save/load pair
 * that putObject and getObject call.
 */
#include "text/tags/BacklogRecords.h"

#include "text/tags/CBacklogService.h"
#include "text/tags/TextRecords.h"

namespace kadrell {

namespace {

enum Field : uint32_t {
    kPaired = 20,
    kBacklog = 31,
    kWriteByDefault = 52,
    kIncludeFonts = 61,
    kMessageLayer = 62,
};

// Fields of the backlog record.
enum BacklogField : uint32_t {
    kBlocks = 1,
    kFonts = 2,
    kFirstTweenList = 3, // 3–6: down in, down out, up in, up out
    kPages = 7,
};

// Scripts never write anywhere near this many pages; a count beyond it is not believed.
constexpr uint32_t kMaxStoredPages = 4096;

struct PageRecord {
    CBackLog::CPage value;
    // Only the text size and the annotation are stored; offset, layer and rendered belong to
    // scroll mode's current view.
    void save(CSerializer& s) const {
        s.putFloat(0, value.left);
        s.putFloat(1, value.top);
        s.putFloat(2, value.right);
        s.putFloat(3, value.bottom);
        s.putString(4, value.annotation);
    }
    void load(CSerializer& s) {
        s.getFloat(0, value.left);
        s.getFloat(1, value.top);
        s.getFloat(2, value.right);
        s.getFloat(3, value.bottom);
        s.getString(4, value.annotation);
    }
};

struct BacklogRecord {
    std::vector<PageRecord> pages;
    std::vector<std::vector<CScriptBlock>> blocks;
    std::vector<std::vector<FontRecord>> fonts;
    std::vector<TweenRecord> tweens[CBackLog::kTweenListCount];

    void save(CSerializer& s) const {
        s.putObjects(kPages, pages);
        // Nested lists are written as a count followed by each list under field 0, in page order;
        // load reads them back the same way through the `lists` helper.
        s.putU32(kBlocks, static_cast<uint32_t>(blocks.size()));
        for (const auto& list : blocks) s.putObjects(0, list);
        s.putU32(kFonts, static_cast<uint32_t>(fonts.size()));
        for (const auto& list : fonts) s.putObjects(0, list);
        for (uint32_t i = 0; i < CBackLog::kTweenListCount; ++i) s.putObjects(kFirstTweenList + i, tweens[i]);
    }
    void load(CSerializer& s) {
        s.getObjects(kPages, pages);
        // A missing count leaves `out` empty, and the loop stops as soon as the serializer reports
        // a failure.
        auto lists = [&s](uint32_t field, auto& out) {
            uint32_t count = 0;
            if (!s.getCount(field, count)) return;
            for (uint32_t i = 0; i < count && !s.failed(); ++i) {
                out.emplace_back();
                if (!s.getObjects(0, out.back())) break;
            }
        };
        lists(kBlocks, blocks);
        lists(kFonts, fonts);
        for (uint32_t i = 0; i < CBackLog::kTweenListCount; ++i) s.getObjects(kFirstTweenList + i, tweens[i]);
    }
};

} // namespace

void saveBacklogRecords(CSerializer& s, CBacklogService& service, bool includePages) {
    const CBacklogService::Settings& settings = service.settings();
    s.putBool(kWriteByDefault, settings.writeByDefault);
    s.putBool(kIncludeFonts, settings.includeFonts);
    s.putString(kMessageLayer, settings.messageLayer);
    s.putStringMap(kPaired, settings.paired);
    // A raw stream is read back in order: it always has the record.
    if (!includePages && !s.raw()) return;
    // Only reached when pages are included or the stream is raw; otherwise the slot ends after the
    // settings, and a later read finds no record and leaves hasPages false.
    service.syncTweens();
    const CBackLog& backlog = service.backlog();
    BacklogRecord record;
    for (std::size_t i = 0; i < backlog.pageCount(); ++i) {
        record.pages.push_back({backlog.page(i)});
        record.blocks.push_back(backlog.pageBlocks(i));
        std::vector<FontRecord>& fonts = record.fonts.emplace_back();
        for (const CFontProperty& font : backlog.pageFonts(i)) fonts.push_back({font});
    }
    for (int i = 0; i < CBackLog::kTweenListCount; ++i)
        for (const CTextLayer::CTweenInfo& info : backlog.tweens(static_cast<CBackLog::TweenList>(i)))
            record.tweens[i].push_back({info});
    s.putObject(kBacklog, record);
}

BacklogSlot readBacklogRecords(CSerializer& s) {
    BacklogSlot slot;
    s.getBool(kWriteByDefault, slot.settings.writeByDefault);
    s.getBool(kIncludeFonts, slot.settings.includeFonts);
    s.getString(kMessageLayer, slot.settings.messageLayer);
    s.getStringMap(kPaired, slot.settings.paired);

    BacklogRecord record;
    // With no record the slot carries only settings, and applyBacklogRecords then leaves the new
    // backlog without pages.
    if (!s.getObject(kBacklog, record)) return slot;
    slot.hasPages = true;
    for (int i = 0; i < CBackLog::kTweenListCount; ++i)
        for (const TweenRecord& item : record.tweens[i]) slot.tweens[i].push_back(item.value);
    // The three lists run side by side; a page missing from one of them is not kept.
    const std::size_t count = std::min({record.pages.size(), record.blocks.size(), record.fonts.size(),
                                        std::size_t{kMaxStoredPages}});
    // Only the newest kMaxPages are kept; e.g. 150 complete pages give first = 49, so pages 49 to
    // 149 (101 pages) are loaded.
    const std::size_t first = count > CBackLog::kMaxPages ? count - CBackLog::kMaxPages : 0;
    for (std::size_t i = first; i < count; ++i) {
        CBackLog::FontStack& fonts = slot.fonts.emplace_back();
        for (const FontRecord& font : record.fonts[i]) fonts.push_back(font.value);
        slot.pages.push_back(record.pages[i].value);
        // Offsets are worked out again by scroll mode's layout, so stored ones are dropped.
        slot.pages.back().offset = 0;
        slot.blocks.push_back(std::move(record.blocks[i]));
    }
    return slot;
}

void applyBacklogRecords(BacklogSlot slot, CBacklogService& service) {
    // The backlog is replaced and the settings applied even for a slot without pages, so loading
    // such a slot leaves an empty backlog.
    CBackLog& backlog = service.replaceBacklog();
    service.settings() = std::move(slot.settings);
    if (!slot.hasPages) return;
    for (int i = 0; i < CBackLog::kTweenListCount; ++i)
        service.setTweens(static_cast<CBackLog::TweenList>(i), std::move(slot.tweens[i]));
    // The three vectors have the same length because readBacklogRecords pushes one entry into each
    // per page.
    for (std::size_t i = 0; i < slot.pages.size(); ++i)
        backlog.addStoredPage(std::move(slot.pages[i]), std::move(slot.blocks[i]), std::move(slot.fonts[i]));
}

} // namespace kadrell
