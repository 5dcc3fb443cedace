#include "app/StartupReport.h"

#include <cstdio>

#include "data/file/CFile.h"

namespace kadrell {

std::string buildBootFailureReport(const std::string& packPath, const std::string& gameDataPath,
                                   const std::string& saveDataPath,
                                   const std::string& bootScript) {
    const TextEncoding encoding = engineEncoding();
    CFile probe;
    std::string report = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: ";
    report += toUtf8(packPath, encoding);
    report += probe.Open(packPath) ? " <NG>" : " <OK>";
    report += "\nパッチファイル状況: ";
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (!probe.Open(packPath + suffix)) report += std::to_string(i) + " ";
    }
    report += "\nホームディレクトリ: " + toUtf8(gameDataPath, encoding);
    report += "\nセーブディレクトリ: " + toUtf8(saveDataPath, encoding);
    report += "\n起動スクリプトパス: " + toUtf8(bootScript, encoding) + "\n";
    return report;
}

} // namespace kadrell
