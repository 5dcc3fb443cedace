#pragma once
// Binds the message tags (print, rt, rp, font, /font, fontdefault, fontinit, ruby, /ruby,
// prohibit, indent, wordparts, scein, sceout, scetween, link, /link, linkreset, linkenable,
// linkdisable, chgmsg, /chgmsg, glyph) and installs the text service the engine's waits ask.
#include <memory>

namespace kadrell {

class CKadrell;
class CKadrellStage;
class CMessageLayers;
struct CFontResources;

// The message layers live as long as the engine's text service; the returned registry is
// owned by it.
CMessageLayers& bindMessageTags(CKadrell& engine, CKadrellStage& stage,
                                std::shared_ptr<CFontResources> resources);

} // namespace kadrell
