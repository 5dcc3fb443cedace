#pragma once
// The `file` tag: copies game files (archives and magic paths included) to disk, deletes
// files and forgets the cached archive indexes.
#include "script/TagErrorSink.h"
#include "script/CScriptBlock.h"

namespace kadrell {

class CFileTag {
public:
    explicit CFileTag(TagErrorSink errors);

    void run(const CScriptBlock& block);

private:
    void copy(const CScriptBlock& block);
    void fail(const CScriptBlock& block, std::string_view utf8Message) const;

    TagErrorSink m_errors;
};

} // namespace kadrell
