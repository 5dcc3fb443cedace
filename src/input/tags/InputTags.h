#pragma once
// The script tags that reach the input: `keyconfig` rebinds a role, `mouse` moves and hides
// the cursor. Errors go to the sink as UTF-8; the engine logs them as block errors.
#include <cstdint>
#include <functional>
#include <string_view>

#include "input/CInputBase.h"
#include "input/CKeyConfig.h"
#include "input/CursorState.h"
#include "input/IInputDevice.h"
#include "script/CScriptBlock.h"
#include "script/TagErrorSink.h"

namespace kadrell {



// [keyconfig role=N keys="a,b,..."]: the role gets exactly the listed keys (136 and 137 bind
// the wheel); without keys it gets none. Without role nothing changes.
void runKeyConfigTag(const CScriptBlock& block, CKeyConfig& config, const TagErrorSink& error);

// [mouse left=X top=Y hide=0|1 autohide=MS]: left and top (game units, both needed) move the
// cursor; hide hides or shows it; autohide sets the auto-hide delay. `now` is the frame time.
void runMouseTag(const CScriptBlock& block, const CInputBase& input, ICursorControl& cursor,
                 CursorState& state, uint32_t now);

} // namespace kadrell
