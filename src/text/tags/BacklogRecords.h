#pragma once
// The backlog's part of a slot: its settings always, its pages when the save includes them.
// A load replaces the backlog with a new one, filled from the slot when the slot has pages.
#include <vector>

#include "data/serial/CSerializer.h"
#include "script/CScriptBlock.h"
#include "text/tags/CBackLog.h"
#include "text/tags/CBacklogService.h"

namespace kadrell {

// As read from a slot, before it replaces the running backlog.
struct BacklogSlot {
    CBacklogService::Settings settings;
    bool hasPages = false;
    CTextLayer::TweenList tweens[CBackLog::kTweenListCount];
    // Side by side, one entry a page.
    std::vector<CBackLog::CPage> pages;
    std::vector<std::vector<CScriptBlock>> blocks;
    std::vector<CBackLog::FontStack> fonts;
};

void saveBacklogRecords(CSerializer& serializer, CBacklogService& backlog, bool includePages);
BacklogSlot readBacklogRecords(CSerializer& serializer);
void applyBacklogRecords(BacklogSlot slot, CBacklogService& backlog);

} // namespace kadrell
