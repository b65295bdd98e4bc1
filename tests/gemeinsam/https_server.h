/*
 * Starts a child process that answers HTTPS requests and points this process's environment at it
 * for the length of one test. SetUp writes certificate, key and script into the fixture's folder,
 * spawns the script and blocks until the child prints its port. The script listens before it
 * prints, so the first request already finds an open port. The base address and the catalog
 * variable are built from that port and can only follow it. TearDown ends the child and removes
 * both variables.
 */
#pragma once
// A throw-away HTTPS server on 127.0.0.1 for download tests: python3 serves a few fixed answers with a
// certificate made here by openssl; curl trusts it through CURL_CA_BUNDLE, and the schema catalog's address
// points at it. The schema cache starts empty.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gemeinsam/testordner.h"
#include "lk-app/dokumente/schema.h"

extern char** environ;

namespace lktest {

// Port 0 lets the kernel pick a free port. The flush is needed because Python buffers standard
// output in blocks on a pipe, and the reader would wait for ever for the number. /gross announces
// no length and sends 30 chunks of 1 + 2 * 500000 = 1000001 bytes, 30000030 in all. /stockt sends
// nothing for 30 seconds; requests run in daemon threads, so it does not hold up the others.
inline const char* HTTPS_SKRIPT = R"PY(
import http.server, socketserver, ssl, sys, time
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def senden(self, code, text, art="application/json", kopf=None):
        b = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", art)
        self.send_header("Content-Length", str(len(b)))
        for k, v in (kopf or {}).items(): self.send_header(k, v)
        self.end_headers()
        self.wfile.write(b)
    def do_GET(self):
        p = self.path
        if p == "/api/json/catalog.json":
            url = "https://127.0.0.1:%d/schemas/werkzeug.json" % self.server.server_address[1]
            self.senden(200, '{"schemas": [{"name": "Werkzeug", "url": "%s", "fileMatch": ["werkzeug.yml"]}]}' % url)
        elif p == "/schemas/werkzeug.json": self.senden(200, '{"title": "Werkzeug", "type": "object"}')
        elif p == "/schemas/x.json": self.senden(200, '{"title": "X", "type": "object", "properties": {"n": {"type": "integer"}}}')
        elif p == "/v2.json": self.senden(200, '{"title": "zwei"}')
        elif p == "/mittel": self.senden(200, '{"title": "%s"}' % ("m" * 5000))
        elif p == "/html": self.senden(200, "<html><body>nein</body></html>", "text/html")
        elif p == "/fehlt": self.senden(404, "nicht da", "text/plain")
        elif p == "/umleitung": self.senden(302, "", kopf={"Location": "http://127.0.0.1:1/x.json"})
        elif p == "/gross":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            stueck = b"[" + b"1," * 500000
            for i in range(30):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(stueck), stueck))
            self.wfile.write(b"0\r\n\r\n")
        elif p == "/stockt": time.sleep(30)
        else: self.senden(404, "?", "text/plain")
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(("127.0.0.1", 0), H)
k = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
k.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = k.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// Runs a program with its output discarded; its exit status, or -1.
inline int ausfuehren_still(const std::vector<std::string>& a) {
    std::vector<char*> argv;
    for (const auto& s : a) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so argv[0] has to be a full path. It reports failure by
    // its return value, and then there is no child to wait for.
    const int r = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status and counts as -1 too.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class HttpsServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0 || ::access("/usr/bin/openssl", X_OK) != 0 || ::access("/usr/bin/curl", X_OK) != 0)
            GTEST_SKIP() << "python3, openssl oder curl fehlt (scripts/pakete.txt)";
        const std::filesystem::path cert = ordner_ / "cert.pem", key = ordner_ / "key.pem";
        // -nodes leaves the key without a passphrase, so the server can load it unattended. The
        // address stands in subjectAltName because clients check an IP address against that entry.
        ASSERT_EQ(ausfuehren_still({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                                    cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
                  0);
        const std::filesystem::path skript = ordner_.datei("server.py", HTTPS_SKRIPT);
        int rohr[2];
        ASSERT_EQ(::pipe(rohr), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, rohr[1], 1);
        posix_spawn_file_actions_addclose(&fa, rohr[0]);
        std::vector<std::string> a{"/usr/bin/python3", skript.string(), cert.string(), key.string()};
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(rohr[1]);
        // The parent's write end is closed by now, so a child that dies before printing gives end
        // of file and a failed assertion instead of a read that blocks for ever.
        FILE* aus = ::fdopen(rohr[0], "r");
        ASSERT_EQ(std::fscanf(aus, "%d", &port_), 1);
        std::fclose(aus);
        ::setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
        basis_ = "https://127.0.0.1:" + std::to_string(port_);
        ::setenv("LK_SCHEMA_KATALOG", (basis_ + "/api/json/catalog.json").c_str(), 1);
        std::error_code egal;
        std::filesystem::remove_all(schema::cache_ordner(), egal);
    }
    // GoogleTest calls this even when SetUp skipped or failed, with pid_ still -1 if nothing was
    // started. The check matters then: kill with -1 would signal every process the user may
    // signal.
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("LK_SCHEMA_KATALOG");
        ::unsetenv("CURL_CA_BUNDLE");
    }
    // Nothing but finished files in the cache: no temporary file is ever left behind.
    std::vector<std::string> cache() const {
        std::vector<std::string> aus;
        std::error_code f;
        // With the error code a missing cache folder gives an empty list instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(schema::cache_ordner(), f)) aus.push_back(e.path().filename().string());
        // Directory order is unspecified; sorted names can be compared with a fixed list.
        std::sort(aus.begin(), aus.end());
        return aus;
    }

    TestOrdner ordner_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string basis_;
};

}  // namespace lktest
