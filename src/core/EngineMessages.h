#pragma once
// The engine's own messages, in the words games and their makers have always seen in the log
// and in answers to scripts (UTF-8 here; callers convert to the engine encoding). Each is
// defined once, and each has an English meaning that `--log-english` adds to log lines.
#include <span>
#include <string>
#include <string_view>

namespace kadrell {

namespace messages {
// Script flow and tags in general.
inline constexpr const char* kBadParameters = "パラメータが不正です。";
inline constexpr const char* kBadParameter = "不正なパラメータです。";
inline constexpr const char* kMissingParameters = "パラメータが不足しているか、間違っています。";
inline constexpr const char* kTargetNotFound = "指定された場所は見つかりません。";
inline constexpr const char* kUnknownTag = "未知のタグ、または未定義のマクロです。";
inline constexpr const char* kBadMode = "modeパラメータが不正です。";
inline constexpr const char* kKeyConfigRoleMissing = "roleパラメータが必要です。";
inline constexpr const char* kLoadRepaired = "ロードデータを自己修復しました";
inline constexpr const char* kLoadRepairFailed = "ロードデータの自己修復に失敗しました";
inline constexpr const char* kLuaFunctionNotFound = "指定されたfunctionが見つかりません";
// The script parser.
inline constexpr const char* kElseifWithoutIf = "elseif に対応する if が見つかりません。";
inline constexpr const char* kElseifAfterElse = "else の次に elseif がきています。";
inline constexpr const char* kElseWithoutIf = "else に対応する if が見つかりません。";
inline constexpr const char* kElseAfterElse = "else の次に else がきています。";
inline constexpr const char* kEndIfWithoutIf = "/if に対応する if が見つかりません。";
inline constexpr const char* kEndLoopWithoutLoop = "/loop に対応する loop が見つかりません。";
inline constexpr const char* kBadScpMode = "&scpsupport modeパラメータが不正です。";
inline constexpr const char* kUnknownDirectiveHead = "未知のプリプロセッサ ";
inline constexpr const char* kUnknownDirectiveTail = " が見つかりました。無視されます。";
// Files, layers and pictures.
inline constexpr const char* kFileNotFoundOrUnsupported = "指定されたファイルは見つからないか、非対応形式です。";
inline constexpr const char* kFileNotFound = "指定されたファイルは見つかりません。";
inline constexpr const char* kFileUnsupported = "指定されたファイルは非対応形式です。";
inline constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
inline constexpr const char* kNotEditable = "このレイヤーはピクセル操作できません。";
inline constexpr const char* kAnimationNotFound = "指定されたアニメーションが見つかりません。";
inline constexpr const char* kFileMissing = "ファイルが見つかりません。";
inline constexpr const char* kCannotCreateFile = "書き込み先ファイルが作成できません。";
inline constexpr const char* kNoScreenshot = "takessタグを実行せずにsavessタグが実行されました。";
// Text.
inline constexpr const char* kTooWide = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";
inline constexpr const char* kOverflow = "メッセージレイヤーがあふれました。(%s)";
inline constexpr const char* kNoPairFont = "対になるfontタグが見つかりません。";
inline constexpr const char* kNestedRuby = "rubyタグは二重にできません。";
inline constexpr const char* kNoPairRuby = "対になるrubyタグが見つかりません。";
inline constexpr const char* kLayerChanged = "メッセージレイヤーが %s に変更されました。";
inline constexpr const char* kNoPairChgmsg =
    "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。";
// Sound and movies share the file messages above. The network:
inline constexpr const char* kBadUrl = "ドメインが見つからないか、不正なURLです";
inline constexpr const char* kSendFailed = "サーバとの通信に失敗しました";
inline constexpr const char* kReceiveFailed = "サーバからの受信に失敗しました";
inline constexpr const char* kSecureConnectionFailed = "サーバとの安全な接続を確立できませんでした";
inline constexpr const char* kConnectFailed = "サーバへの接続に失敗しました";
inline constexpr const char* kExchangeFailed = "サーバとの通信中に問題が発生しました";
inline constexpr const char* kBadInfo = "情報取得中にサーバが不正な応答を返しました";
inline constexpr const char* kBadUpload = "アップロード中にサーバが不正な応答を返しました";
// After the attribute's name.
inline constexpr const char* kAttributeFileNotFound = "パラメータで指定されたファイルが見つかりません。";
inline constexpr const char* kCannotOpen = "指定されたファイルが開けません";
} // namespace messages

struct EngineMessage {
    const char* text;    // "%s" stands for a part that changes
    const char* english;
};

// Every message above, plus the common tails of messages built from pieces (a Lua function's
// "…の引数が不正です").
std::span<const EngineMessage> engineMessages();

// `utf8Line` followed by " (English meaning)" for each message of the table it holds.
std::string withEnglishMeanings(std::string_view utf8Line);

} // namespace kadrell
