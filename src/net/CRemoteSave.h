#pragma once
// Keeps one save file in step with the copy a remote save service holds for an application
// and a user: whichever side is newer wins. The exchange is polled once a frame, like an http
// tag's request, so a slow service never holds the game up; every request still has a time
// limit, and a silent service ends in a failure text.
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kadrell {

class CHttpSocket;

struct CRemoteSaveRequest {
    std::string file;   // engine path, relative to the save folder or absolute
    std::string server; // the service's base URL, without a query
    std::string appname, id, pass;
    std::string saveFolder; // engine path of the save folder
    // Silence allowed per request, and the longest a whole request may take.
    std::chrono::milliseconds silence{10000};
    std::chrono::milliseconds limit{120000};
};

class CRemoteSave {
public:
    // Starts the exchange: its first request goes out at once.
    explicit CRemoteSave(CRemoteSaveRequest request);
    ~CRemoteSave();
    CRemoteSave(const CRemoteSave&) = delete;
    CRemoteSave& operator=(const CRemoteSave&) = delete;

    // One step that never waits; true once the exchange has ended.
    bool Poll();
    // Once ended: empty on success, else the failure text (engine encoding), a built-in
    // message or the service's own.
    const std::string& result() const { return m_result; }
    // When a secure connection failed: "host:port: reason" for the log, else empty. It never
    // holds the password, which travels only in the requests.
    const std::string& tlsFailure() const { return m_tlsFailure; }

private:
    enum class Step { Info, Download, Upload, Ended };

    void startRequest(Step step, const std::string& target, std::optional<std::string_view> body,
                      std::map<std::string, std::string> headers, const std::string& outputFile);
    void afterInfo();
    void afterUpload();
    void end(std::string result);
    std::string failureText() const;

    CRemoteSaveRequest m_request;
    std::string m_fileName; // the file's name without its folders, as the service knows it
    std::string m_path;     // the local file, named against the save folder
    Step m_step = Step::Info;
    std::unique_ptr<CHttpSocket> m_socket;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_answer;
    std::string m_result;
    std::string m_tlsFailure;
};

// The time the service compares with: the file's last write in UTC calendar terms read back
// as local time (what the service's other clients send), 0 when it cannot be read.
std::time_t localSaveTime(const std::string& enginePath);

// Every byte but A–Z a–z 0–9 - . _ ~ as "%XX".
std::string urlEncode(const std::string& text);

} // namespace kadrell
