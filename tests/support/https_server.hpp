/*
 * The constructor has openssl write the certificates into the given folder, then forks a Python
 * child and waits until it reports its port through a pipe. From then on the test and the server
 * share files in that folder: answers go in through routes.json and requests come back through
 * requests.log. The destructor ends the child.
 */
#pragma once
// A loopback HTTPS server for tests (https_server.py) with a certificate authority and a server
// certificate for 127.0.0.1 made at start; requests are logged and answers can be scripted.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace testing_support {

// The folder belongs to the caller and has to outlive the server. The certificates must exist
// before the child starts, since it gets their paths as arguments.
class HttpsServer {
public:
    // Everything lives under `dir`: the certificates, the served root (root()) and the log.
    explicit HttpsServer(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(root());
        make_certificates();
        start();
    }
    // waitpid collects the child after the signal, so it does not remain as a zombie. The check on
    // pid_ matters because kill with -1 would signal every process it may reach.
    ~HttpsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same pid and end the same child a second time.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // A client has to be given this file as its authority, or it will reject the server's
    // certificate.
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    std::filesystem::path root() const { return dir_ / "www"; }

    // Scripted answers per path (see https_server.py).
    void set_routes(const json& routes) const { std::ofstream(root() / "routes.json") << routes.dump(); }

    // Every request so far, in order: {method, path, headers, body}.
    std::vector<json> requests() const {
        std::vector<json> out;
        // If the log does not exist yet, the loop reads nothing and the result is empty.
        std::ifstream in(dir_ / "requests.log");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(json::parse(line));
        return out;
    }

private:
    void run(const std::string& cmd) const {
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
    }

    void make_certificates() const {
        // Quotes the paths for the shell, so a folder name with spaces stays one argument.
        auto p = [this](const char* name) { return "'" + (dir_ / name).string() + "'"; };
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // openssl reads it. The IP entry is needed because url() addresses the server by number.
        std::ofstream(dir_ / "leaf.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                         << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                         << "extendedKeyUsage=serverAuth\n";
        // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
            "/CN=velmora-test-ca"
            " -keyout " +
            p("ca.key") + " -out " + p("ca.pem"));
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
            p("server.key") + " -out " + p("server.csr"));
        run("openssl x509 -req -days 2 -in " + p("server.csr") + " -CA " + p("ca.pem") + " -CAkey " + p("ca.key") +
            " -CAcreateserial -extfile " + p("leaf.ext") + " -out " + p("server.pem"));
    }

    void start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/support/https_server.py";
        std::string cert = (dir_ / "server.pem").string(), key = (dir_ / "server.key").string();
        std::string root_dir = root().string(), log = (dir_ / "requests.log").string();
        // The paths are built before the fork, so the child has little to do before exec. If exec
        // fails, it exits with 127 and the pipe closes without a line.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), root_dir.c_str(),
                    log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end above; otherwise a child that dies early would
        // never bring the read to an end.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // "port 8443" gives 8443 from the sixth character on; an empty line means that the child
        // ended without reporting.
        if (line.rfind("port ", 0) != 0) throw std::runtime_error("the test server did not start: " + line);
        port_ = std::stoi(line.substr(5));
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
