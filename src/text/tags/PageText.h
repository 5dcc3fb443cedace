#pragma once
// A page record as it reads aloud: the printed text in UTF-8, a ruby group as its reading
// alone, line breaks as spaces, everything else (fonts, links, voices) silent.
#include <cstddef>
#include <string>
#include <vector>

#include "script/CScriptBlock.h"

namespace kadrell {

class CPageReader {
  public:
    // Reads one more block of the page.
    void add(const CScriptBlock& block);
    // What has been read since the last take, and forget it.
    std::string take();
    bool empty() const { return m_text.empty(); }

  private:
    std::string m_text;
    bool m_inRuby = false;
};

std::string readableText(const std::vector<CScriptBlock>& blocks);
// The text of the `index`-th link of a page (counted from 0), empty when it has none.
std::string linkText(const std::vector<CScriptBlock>& blocks, std::size_t index);

} // namespace kadrell
