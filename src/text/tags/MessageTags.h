#pragma once
// Binds the message tags (print, rt, rp, font, /font, fontdefault, fontinit, ruby, /ruby,
// prohibit, indent, wordparts, scein, sceout, scetween, link, /link, linkreset, linkenable,
// linkdisable, chgmsg, /chgmsg, glyph) and installs the text service the engine's waits ask.
#include <memory>
#include <string_view>

namespace kadrell {

// What the page records hold: the tags these handlers record, and the voices the sound tags
// put on the page. A loaded page holding anything else is not one this engine wrote.
inline constexpr std::string_view kPageRecordTags[] = {
    "print",  "rt",        "font",  "/font",  "fontinit", "ruby",  "/ruby", "prohibit",
    "indent", "wordparts", "scein", "sceout", "link",     "/link", "voice", "/voice"};
// The line-breaking settings kept for a page start: prohibit, and indent or wordparts.
inline constexpr std::string_view kProhibitRecordTags[] = {"prohibit"};
inline constexpr std::string_view kIndentRecordTags[] = {"indent", "wordparts"};

class CKadrell;
class CKadrellStage;
class CMessageLayers;
struct CFontResources;

// The message layers live as long as the engine's text service; the returned registry is
// owned by it.
CMessageLayers& bindMessageTags(CKadrell& engine, CKadrellStage& stage,
                                std::shared_ptr<CFontResources> resources);

} // namespace kadrell
