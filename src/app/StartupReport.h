#pragma once
// The start-up failure texts shown to the player.
#include <string>

namespace kadrell {

constexpr const char* kStartupErrorCaption = "起動エラー";
constexpr const char* kWindowFailureText =
    "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";

// The report shown when the engine could not start (normally: the boot script did not load).
// Paths are in the engine encoding; the report is UTF-8. It lists whether the pack file can
// be opened and every patch number from 0 to 999 present next to it.
std::string buildBootFailureReport(const std::string& packPath, const std::string& gameDataPath,
                                   const std::string& saveDataPath, const std::string& bootScript);

} // namespace kadrell
