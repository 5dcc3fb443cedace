#pragma once
// Starts tests/net/http_server.py on 127.0.0.1 for the life of the object; the server ends
// when its input closes, so even a crashed test leaves no server behind. TestAuthority makes
// the certificates for its TLS modes and has this process trust their authority.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kadrell::test {

class TestHttpServer {
public:
    // `options` are http_server.py's: none for plain HTTP, {"--tls", cert, key} for https,
    // {"--handshake", how} for a server that breaks the handshake.
    explicit TestHttpServer(const std::vector<std::string>& options = {})
        : m_scheme(std::find(options.begin(), options.end(), "--tls") != options.end() ? "https" : "http") {
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const std::string script = std::string(KADRELL_TEST_SOURCE_DIR) + "/net/http_server.py";
        std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str())};
        for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start python3");
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        std::FILE* out = ::fdopen(output[0], "r");
        if (!out || std::fscanf(out, "%d", &m_port) != 1) throw std::runtime_error("the test server gave no port");
        std::fclose(out);
    }
    ~TestHttpServer() {
        ::close(m_input);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return m_scheme + "://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    std::string m_scheme;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
};

// A test authority and server certificates made afresh by make_test_pki.sh in a temporary
// folder, removed at the end. The authority is trusted through SSL_CERT_FILE, by this process
// and by the programs it starts, as a player would add one; the system's folder of
// authorities stays trusted too.
class TestAuthority {
public:
    TestAuthority() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kadrell-pki-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        m_folder = pattern;
        const std::string script = std::string(KADRELL_TEST_SOURCE_DIR) + "/net/make_test_pki.sh";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>(script.c_str()), m_folder.data(), nullptr};
        pid_t pid = -1;
        int status = 0;
        if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("make_test_pki.sh failed (is openssl installed?)");
        ::setenv("SSL_CERT_FILE", authorityFile().c_str(), 1);
    }
    ~TestAuthority() {
        ::unsetenv("SSL_CERT_FILE");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // http_server.py's options for a TLS server showing certificate `name`: good, wronghost,
    // selfsigned, expired or untrusted.
    std::vector<std::string> serverOptions(const std::string& name) const {
        return {"--tls", m_folder + "/" + name + ".pem", m_folder + "/" + name + ".key"};
    }

    // The authority as a folder of hashed names, the form SSL_CERT_DIR takes.
    std::string authorityFolder() const { return m_folder + "/authorities"; }
    std::string authorityFile() const { return m_folder + "/ca.pem"; }

private:
    std::string m_folder;
};

} // namespace kadrell::test
