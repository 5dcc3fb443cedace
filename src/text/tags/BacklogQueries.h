#pragma once
// The var tag's questions about the backlog: get_backlog_size and get_backlog_tags.
#include <string>

namespace kadrell {

class CKadrell;
class CScriptBlock;

// True when `system` is one of these queries (answered or not).
bool runBacklogQuery(CKadrell& engine, const std::string& system, const CScriptBlock& block);

} // namespace kadrell
