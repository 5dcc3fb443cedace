/*
 * Holds the hand-written table of the attributes each tag reads, and builds from it, once, the
 * index behind tagKnowsAttribute and tagsWithKnownAttributes. Tags that read the same names share
 * one entry. An entry's attributes are a list of Names groups, so shared lists such as
 * kHandlerAttributes join a tag's own names. The index merges every group of a tag into one set,
 * so a tag that appeared in two entries would read the union of both. fileAttributes and
 * tagHasScriptTarget are separate fixed lists, used to check file names and jump targets.
 */
#include "TagAttributes.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kadrell {

namespace {

// Copies, not initializer lists: a list kept in the table would outlive its temporary array.
using Names = std::vector<std::string_view>;

// Shared by the tags that place a layer: lyprop, anime and video each add these to their own
// names.
const Names kLayerAttributes = {"left",     "top",      "alpha",    "anchorx",  "anchory",
                                "rotate",   "xscale",   "yscale",   "reversex", "reversey",
                                "clip",     "layermode", "negative", "grayscale",
                                "colormultiply", "visible"};
// Shared by font and fontdefault; font also reads "stack".
const Names kFontAttributes = {
    "left",         "top",          "width",         "height",     "entirealpha",
    "alpha",        "entireanchorx", "entireanchory", "entirerotate", "rotate",
    "size",         "rubysize",     "spacetop",      "spacemiddle", "spacebottom",
    "kerning",      "rubykerning",  "overflow",      "entirexscale", "entireyscale",
    "xscale",       "yscale",       "color",         "shadowcolor", "outlinecolor",
    "face",         "rubyface",     "anchorcenter",  "visible",    "vertical",
    "hung",         "layermode",    "align",         "style"};
// Where an event handler continues.
const Names kHandlerAttributes = {"file", "label", "call", "handler"};
// Read by both load and trans.
const Names kTransitionAttributes = {"type", "time", "rule", "vague", "input"};
// Only the var tag uses this list.
const Names kVarAttributes = {
    "name",   "data",      "system",   "target", "local",   "min",      "max",    "source",
    "mode",   "string",    "position", "length", "delimiter", "escape", "from",   "to",
    "key",    "message",   "unixtime", "file",   "save",    "format",   "noexist", "zerox",
    "caps",   "id",        "allfont",  "page",   "style",   "monospace", "vertical"};

// Every tag in `tags` reads the union of all groups in `attributes`. An empty `attributes` means
// the tags read no named attribute, so any named one is reported; digit-only names still pass.
struct Entry {
    std::vector<std::string_view> tags;
    std::vector<Names> attributes;
};

// The tags whose attributes are listed, with what each reads.
const std::vector<Entry>& entries() {
    // A function-local static, built on the first call and kept until exit. Its string_views point
    // at string literals, which live for the whole program.
    static const std::vector<Entry> table = {
        {{"tag"}, {{"data"}}},
        {{"stop", "return", "exit", "@", "reset", "fontinit", "/font", "/ruby", "/link",
          "linkreset", "linkenable", "linkdisable", "scein", "sceout", "/chgmsg", "flip",
          "takess", "tweenset", "/tweenset", "/voice"},
         {}},
        {{"jump", "call"}, {{"file", "label"}}},
        {{"lua"}, {{"script"}}},
        {{"callnative"}, {{"module", "method", "param", "result"}}},
        {{"debug"}, {{"mode", "level", "server", "server_root"}}},
        {{"debugprint"}, {{"level", "data"}}},
        {{"debugreload"}, {{"dialog"}}},
        {{"dialog"}, {{"message", "title", "varname", "textfield", "textfieldsize"}}},
        {{"caption"}, {{"data"}}},
        {{"openbrowser"}, {{"url"}}},
        {{"keyconfig"}, {{"role", "keys"}}},
        {{"mouse"}, {{"left", "top", "hide", "autohide"}}},
        {{"rclick"}, {{"allow", "file"}}},
        {{"avoid"}, {{"file", "windowbutton"}}},
        {{"autosave"}, {{"allow"}}},
        {{"save"}, {{"file"}}},
        {{"load"}, {{"file"}, kTransitionAttributes}},
        {{"unison"}, {{"file", "server", "appname", "id", "pass"}}},
        {{"slider"},
         {{"id", "x", "y", "width", "height", "background_path", "controller_path", "var_min",
           "var_max", "var_name"}}},
        {{"uidel"}, {{"id"}}},
        {{"wait"}, {{"input", "se", "time", "video", "scenario"}}},
        {{"print"}, {{"data"}}},
        {{"rt"}, {{"omitblankline"}}},
        {{"rp"}, {{"backlog"}}},
        {{"font"}, {kFontAttributes, {"stack"}}},
        {{"fontdefault"}, {kFontAttributes}},
        {{"scetween"},
         {{"mode", "type", "param", "ease", "diff", "delay", "time", "msec", "randomdelay"}}},
        {{"prohibit"}, {{"head", "foot"}}},
        {{"indent"}, {{"pair", "nest", "range"}}},
        {{"wordparts"}, {{"parts"}}},
        {{"ruby"}, {{"text"}}},
        {{"link"}, {{"type", "color", "shadowcolor", "outlinecolor"}, kHandlerAttributes}},
        {{"chgmsg"}, {{"id", "stack", "layered"}}},
        {{"backloglayer"},
         {{"id", "write", "includefont", "bind", "clear", "get_page_size",
           "get_displayed_page_min", "get_displayed_page_max", "get_scroll_max", "page",
           "get_page_annotation", "get_page_offset", "set_margin_top", "set_margin_middle",
           "set_margin_bottom"}}},
        {{"writebacklog"}, {{"mode"}}},
        {{"glyph"}, {{"layer", "left", "top", "rplayer", "rpleft", "rptop", "homing"}}},
        {{"ime"}, {{"type", "left", "top", "width", "height", "default", "varname"}}},
        {{"automode"}, {{"layer", "stopbyclick", "stopbystop", "syncse", "allow"}}},
        {{"skip"}, {{"allow", "unread"}}},
        {{"alreadyread"}, {{"mode"}}},
        {{"hide"}, {{"allow", "window"}}},
        {{"backlog"}, {{"allow", "includefont", "messagelayer", "layer", "hide", "clear"}}},
        {{"exec"}, {{"command", "mode"}}},
        {{"lyc"}, {{"id", "file", "width", "height", "color", "mask"}}},
        {{"lydel", "animedel", "lydrag", "lytweendel"}, {{"id"}}},
        {{"lyrename"}, {{"id", "to"}}},
        {{"lyprop"},
         {{"id", "clickablethreshold", "draggable", "dragarea", "intermediate_render",
           "intermediate_render_mask"},
          kLayerAttributes}},
        {{"lyevent"}, {{"id", "type", "mode", "penetration"}}},
        {{"lyedit"}, {{"id", "mode", "color", "file", "left", "top"}}},
        {{"lysave"}, {{"id", "file"}}},
        {{"lytween"},
         {{"id", "param", "from", "to", "time", "msec", "delay", "ease", "loop", "repeat", "yoyo",
           "loopdelay", "delete", "sync"},
          kHandlerAttributes}},
        {{"anime"}, {{"mode", "id", "file", "mask", "time", "loop"}, kLayerAttributes}},
        // caption: what self-voicing reads when the pointer or the keyboard reaches the button.
        {{"setonclick"}, {{"id", "penetration", "caption"}, kHandlerAttributes}},
        {{"delonclick", "setonrollover", "delonrollover"}, {{"id", "penetration"}, kHandlerAttributes}},
        {{"setonrollout", "delonrollout", "setondragin", "delondragin", "setondrag", "delondrag",
          "setondragout", "delondragout", "setonvideofinish", "delonvideofinish",
          "setonsoundfinish", "delonsoundfinish"},
         {{"id"}, kHandlerAttributes}},
        {{"setonpush", "delonpush"}, {{"key", "keyrepeat"}, kHandlerAttributes}},
        {{"setonwindowbutton", "delonwindowbutton"}, {{"button"}, kHandlerAttributes}},
        {{"setonautomodein", "delonautomodein", "setonautomodeout", "delonautomodeout",
          "setoncommandskipin", "deloncommandskipin", "setoncommandskipout",
          "deloncommandskipout", "setoncontrolskipin", "deloncontrolskipin",
          "setoncontrolskipout", "deloncontrolskipout", "setonhidein", "delonhidein",
          "setonhideout", "delonhideout", "setonbacklogin", "delonbacklogin", "setonbacklogout",
          "delonbacklogout", "setondirchg", "delondirchg"},
         {kHandlerAttributes}},
        {{"trans"}, {kTransitionAttributes}},
        {{"savess"}, {{"width", "height", "file"}}},
        {{"splay", "sfadein", "sxfade"}, {{"file", "buffer", "loop", "gain", "pan", "time"}}},
        {{"sfadeout", "sstop"}, {{"time"}}},
        {{"sfade"}, {{"gain", "time"}}},
        {{"span"}, {{"pan", "time"}}},
        {{"seplay", "sefadein", "voice"},
         {{"id", "file", "buffer", "loop", "skippable", "gain", "pan", "time"}}},
        {{"sefadeout", "sestop"}, {{"id", "time"}}},
        {{"sefade"}, {{"id", "gain", "time"}}},
        {{"sepan"}, {{"id", "pan", "time"}}},
        {{"video"}, {{"file", "id", "skip", "loop", "delaymargin"}, kLayerAttributes}},
        {{"var"}, {kVarAttributes}},
        {{"if", "elseif", "loop"}, {{"estimate", "\x0Bindex"}}},
        {{"\x0Bgoto"}, {{"\x0Bindex"}}},
        {{"file"}, {{"command", "src", "dst", "target"}}},
        // Numbered attributes (header_key0, key1, …) are matched by their stem below.
        {{"httpget", "httppost"},
         {{"url", "filename", "varname_code", "varname_data", "header_key", "header_value",
           "key", "value", "file"},
          kHandlerAttributes}},
        {{"macroadd", "macrodel"}, {{"file"}}},
        {{"selfvoicing"}, {{"on", "key", "say", "interrupt"}}},
        {{"rollback"}, {{"steps"}}},
    };
    return table;
}

// `known` maps each listed tag to the names it reads. `tags` keeps the listed tag names in table
// order.
struct Index {
    std::map<std::string_view, std::set<std::string_view>> known;
    std::vector<std::string_view> tags;
};

const Index& index() {
    // The lambda is invoked at once to initialize a function-local static, so the index is built a
    // single time on first use. The language guarantees this even when threads call concurrently.
    static const Index built = [] {
        Index result;
        for (const Entry& entry : entries())
            for (std::string_view tag : entry.tags) {
                // operator[] gives a tag whose entry has no groups, such as "stop", an empty set.
                // That tag is still found in `known` and rejects every named attribute.
                std::set<std::string_view>& names = result.known[tag];
                for (const Names& group : entry.attributes) names.insert(group.begin(), group.end());
                result.tags.push_back(tag);
            }
        return result;
    }();
    return built;
}

// An empty name is not "all digits", so an empty attribute goes through the table lookup like any
// other.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool tagKnowsAttribute(std::string_view tag, std::string_view attribute) {
    // Positional attributes such as "0" and "1" are accepted for every tag before the table is
    // consulted.
    if (allDigits(attribute)) return true;
    const auto& known = index().known;
    const auto it = known.find(tag);
    // A tag that is not in the table is not judged, so macros and tags with free attributes answer
    // true.
    if (it == known.end()) return true;
    if (it->second.count(attribute)) return true;
    // "key3" is the numbered form of "key" for the tags that read a list.
    const std::size_t digits = attribute.find_last_not_of("0123456789");
    if (digits != std::string_view::npos && digits + 1 < attribute.size() &&
        (tag == "httpget" || tag == "httppost"))
        return it->second.count(attribute.substr(0, digits + 1)) > 0;
    return false;
}

// The span views the vector of the static index, so it stays valid for the program's life.
std::span<const std::string_view> tagsWithKnownAttributes() {
    return index().tags;
}

std::span<const FileAttribute> fileAttributes() {
    // One row per tag and attribute pair, so lyc appears twice, for file and for mask. A static
    // array keeps the returned span valid.
    static const FileAttribute attributes[] = {
        {"lyc", "file", FileKind::Picture},       {"lyc", "mask", FileKind::Picture},
        {"anime", "file", FileKind::Picture},     {"anime", "mask", FileKind::Picture},
        {"avoid", "file", FileKind::Picture},     {"trans", "rule", FileKind::Picture},
        {"lyedit", "file", FileKind::Picture},
        {"slider", "background_path", FileKind::Picture},
        {"slider", "controller_path", FileKind::Picture},
        {"lyprop", "intermediate_render_mask", FileKind::Picture},
        {"load", "rule", FileKind::Picture},      {"splay", "file", FileKind::Sound},
        {"sfadein", "file", FileKind::Sound},     {"sxfade", "file", FileKind::Sound},
        {"seplay", "file", FileKind::Sound},      {"sefadein", "file", FileKind::Sound},
        {"voice", "file", FileKind::Sound},       {"video", "file", FileKind::Movie},
        {"font", "face", FileKind::Font},         {"font", "rubyface", FileKind::Font},
        {"fontdefault", "face", FileKind::Font},  {"fontdefault", "rubyface", FileKind::Font},
        {"rclick", "file", FileKind::Script},     {"macroadd", "file", FileKind::Script},
    };
    return attributes;
}

// Any tag beginning with "seton" counts without being listed; the delon… tags do not. The listed
// tags are those whose attributes include file and label, through the jump and call entry or
// kHandlerAttributes.
bool tagHasScriptTarget(std::string_view tag) {
    static const std::set<std::string_view> tags = {"jump", "call", "link", "lytween", "httpget",
                                                    "httppost"};
    return tags.count(tag) > 0 || tag.starts_with("seton");
}

} // namespace kadrell
