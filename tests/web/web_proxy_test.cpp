// The shop behind the proxy of the manual, a real nginx run as the tests' user with its own
// configuration in a scratch directory: connections that never finish a request are closed by
// the proxy's timeouts while a real caller is served; the caller's address is the proxy's
// X-Forwarded-For. The timeouts are the manual's, made short so that the test is quick.
#include "door_harness.h"
#include "web_client.h"
#include "web_shop.h"

#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Nginx() {
    std::string found = InstalledProgram({"nginx"});
    if (found.empty() && access("/usr/sbin/nginx", X_OK) == 0) found = "/usr/sbin/nginx";
    return found;
}

// The manual's server block, timeouts in seconds as given.
std::string NginxConfig(const ScratchDir& dir, int port, int backend, int headerTimeout) {
    std::string t = std::to_string(headerTimeout) + "s";
    std::string user;
    // Run as root, nginx would hand its workers to another user, who cannot reach the scratch
    // directory; they stay with the tests' user.
    if (geteuid() == 0)
        if (passwd* entry = getpwuid(0)) user = std::string("user ") + entry->pw_name + ";\n";
    std::string temp = dir.File("nginx-temp");
    return user + "daemon off;\nworker_processes 1;\npid " + dir.File("nginx.pid") +
           ";\nerror_log stderr;\nevents { worker_connections 1024; }\nhttp {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           temp + "/body;\n  proxy_temp_path " + temp +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           temp + "/fastcgi;\n  uwsgi_temp_path " + temp +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           temp +
           "/scgi;\n"
           "  client_header_timeout " +
           t + ";\n  client_body_timeout " + t +
           ";\n"
           "  keepalive_timeout " +
           t + ";\n  send_timeout " + t +
           ";\n"
           "  map $http_upgrade $connection_upgrade { default upgrade; '' close; }\n"
           "  server {\n    listen 127.0.0.1:" +
           std::to_string(port) +
           ";\n"
           "    location / {\n"
           "      proxy_pass http://127.0.0.1:" +
           std::to_string(backend) +
           ";\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Upgrade $http_upgrade;\n"
           "      proxy_set_header Connection $connection_upgrade;\n"
           "      proxy_set_header Host $host;\n"
           "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
           "      proxy_read_timeout 900s;\n"
           "    }\n  }\n}\n";
}

int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed fd (end of file, or a reset), without waiting.
bool ClosedByServer(int fd) {
    char buffer[4096];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) continue; // a 408 page before the close
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

} // namespace

// Half-open connections (nothing sent, half a request, a request trickled a byte at a time)
// are closed by the proxy within its header timeout, a real caller is served through it the
// whole time, and the third call from one address behind it hears the shop is busy.
TEST(WebProxy, HalfOpenConnectionsAreClosedByTheProxyAndARealCallerIsServed) {
    if (InstalledProgram({"websocketd"}).empty()) GTEST_SKIP() << "websocketd is not installed";
    std::string nginx = Nginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (Debian: nginx-light)";
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("nginx-temp"));
    WebShop shop(dir, {"--proxy", "127.0.0.1", "--origin", "127.0.0.1"});
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    int port = FreeLoopbackPort();
    const int headerTimeout = 2;
    std::ofstream(dir.File("nginx.conf")) << NginxConfig(dir, port, shop.Port(), headerTimeout);
    DoorRunOptions options;
    options.Program = nginx;
    options.Args = {"-p", dir.Path(), "-c", dir.File("nginx.conf"), "-e", "stderr"};
    DoorProcess proxy(dir, options);
    ASSERT_TRUE(LoopbackListening(port, 10000)) << proxy.Describe();

    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    std::vector<int> idle, halfRequest, trickle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(ConnectTo(port));
        halfRequest.push_back(ConnectTo(port));
        trickle.push_back(ConnectTo(port));
    }
    for (int fd : halfRequest)
        ASSERT_GE(send(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 34, MSG_NOSIGNAL), 0);
    auto start = std::chrono::steady_clock::now();

    // A real caller, while they are held.
    WebSocketClient caller(port, origin);
    ASSERT_TRUE(caller.Upgraded()) << caller.Status() << "\n" << proxy.Describe();
    ASSERT_TRUE(caller.WaitFor("Select ANSI Color? [Y/N] ")) << Escaped(caller.Received());

    const std::string header = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::size_t sent = 0;
    bool allClosed = Eventually(
        [&] {
            // One more byte of the trickled requests every 50 ms, as a slowloris sends them.
            char next = sent < header.size() ? header[sent] : 'a';
            ++sent;
            for (int fd : trickle)
                send(fd, &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (const auto* group : {&idle, &halfRequest, &trickle})
                for (int fd : *group)
                    if (!ClosedByServer(fd)) return false;
            return true;
        },
        (headerTimeout + 8) * 1000);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(allClosed) << "after " << took << " s";
    EXPECT_LT(took, headerTimeout + 8.0);

    // The caller is still served, and the address behind the proxy counts: a second call from
    // it is served, the third is busy.
    std::size_t seen = caller.Received().size();
    ASSERT_TRUE(caller.Send("y"));
    EXPECT_TRUE(caller.WaitFor("ENTER", 10000, seen)) << Escaped(caller.Received());
    WebSocketClient second(port, origin);
    EXPECT_TRUE(second.WaitFor("Select ANSI Color? [Y/N] ")) << Escaped(second.Received());
    WebSocketClient third(port, origin);
    EXPECT_TRUE(third.WaitFor("your address holds 2 of its lines already"))
        << Escaped(third.Received());
    for (const auto* group : {&idle, &halfRequest, &trickle})
        for (int fd : *group)
            if (fd >= 0) close(fd);
    kill(proxy.Pid(), SIGTERM);
    proxy.WaitExit();
}
