// The libcurl client against a local server that the test starts: HTTPS with
// a certificate made here, plain HTTP for the rest. Skips when python3 or
// openssl is missing.
#include "platform/curl/curl_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "online/protocol.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

namespace {

namespace fs = std::filesystem;
using pf::CurlHttp;
using pf::CurlSettings;
using pf::HttpResult;

// Goes through PATH the way a shell does and returns the first match that may be executed. For
// "/usr/bin:/bin" start goes 0, 9, 14, and 14 is past the length of 13, so the loop ends. The <=
// lets an empty entry after a final colon be tried too; it stands for the current folder.
std::optional<std::string> find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path p = fs::path(dirs.substr(start, end - start)) / name;
    if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Run as "http", or as "https" with a certificate and a key. Port 0 lets the system pick a free
// one. The socket already listens when the port is printed, so a client may connect as soon as it
// has read the number. The flush matters: output to a pipe is buffered, and the parent would wait
// for a line that never leaves the child. Paths that begin with /echo are sent back to the caller,
// so a test can see exactly what was asked for.
const char* kServer = R"PY(
import http.server, ssl, sys

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body):
        data = body.encode("latin-1")
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/echo"):
            return self.answer(200, "GET " + self.path)
        if self.path == "/status500":
            return self.answer(500, "server error")
        if self.path == "/big":
            return self.answer(200, "x" * 100000)
        return self.answer(404, "no such page")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n).decode("latin-1")
        if self.path == "/android/weekly.php":
            return self.answer(200, "0:Jo=1250:Sam=300")
        if self.path == "/echo":
            return self.answer(200, self.headers.get("Content-Type", "") + "\n" + body)
        return self.answer(404, "no such page")

class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests

server = Server(("127.0.0.1", 0), Handler)
if sys.argv[1] == "https":
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// A server process that prints its port on its first line.
struct Server {
  // Stays -1 while there is no process, which makes stop() do nothing.
  pid_t pid = -1;
  int port = 0;

  // Returns true once the child has printed a usable port. When it returns false after the fork,
  // pid is still set, so stop() must be called to end and reap the child.
  bool start(const std::string& python, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // execv wants pointers to changeable text and a null at the end. The strings live in the
      // child's copy of memory until the program is replaced; the first one is the program's own
      // path.
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(python.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(python.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has just closed its copy of the writing end. A child that dies early therefore
    // gives end of file here; with that end still open, the loop would sit out its ten seconds.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // A pipe may hand over the number in pieces, so reading goes on until the line break. The ten
    // seconds apply to each wait for more text.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buf[64];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // atoi gives 0 for an empty line, so a child that failed or stayed silent counts as not
    // started.
    port = std::atoi(line.c_str());
    return port > 0;
  }
  // Waits for the child after the signal, so that no dead process is left behind. Setting pid back
  // to -1 makes a second call harmless.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

// The certificate and both servers are made once and shared by the tests. Setup for the whole
// suite notes why it gave up in skip_reason_, and SetUp then skips each test with that reason.
class CurlClient : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto python = find_tool("python3");
    auto openssl = find_tool("openssl");
    if (!python || !openssl) {
      skip_reason_ = "python3 or openssl is missing";
      return;
    }
    // mkdtemp writes the real name over the X's, so this has to be an array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/pubfruit-curl-XXXXXX";
    if (!::mkdtemp(tmpl)) {
      skip_reason_ = "no temporary folder";
      return;
    }
    dir_ = tmpl;
    const fs::path script = dir_ / "server.py";
    // The stream is a temporary, closed at the end of this statement, so the script is whole on
    // disk before python opens it.
    std::ofstream(script) << kServer;
    cert_ = (dir_ / "cert.pem").string();
    const std::string key = (dir_ / "key.pem").string();
    const std::string cmd = "'" + *openssl +
                            "' req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            key + "' -out '" + cert_ + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      skip_reason_ = "openssl could not make a certificate";
      return;
    }
    if (!https_.start(*python, {script.string(), "https", cert_, key}) ||
        !http_.start(*python, {script.string(), "http"})) {
      skip_reason_ = "the test server did not start";
      return;
    }
  }
  // Runs after a setup that gave up halfway as well: a server that was not started has pid -1, and
  // an empty dir_ means there is nothing to delete.
  static void TearDownTestSuite() {
    https_.stop();
    http_.stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  static std::string https_base() { return "https://127.0.0.1:" + std::to_string(https_.port); }
  static std::string http_base() { return "http://127.0.0.1:" + std::to_string(http_.port); }

  // Polls until `done` or ten seconds have passed.
  static bool pump(CurlHttp& c, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so something that is already done returns true
    // without a poll. Handlers run from poll(), on the thread of the test.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      c.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // An empty result means that no handler ran within ten seconds. A transfer that failed still
  // gives a result, with ok false and the reason in error.
  static std::optional<HttpResult> fetch(CurlHttp& c, const std::string& url) {
    std::optional<HttpResult> got;
    c.get(url, [&](const HttpResult& r) { got = r; });
    if (!pump(c, [&] { return got.has_value(); })) return std::nullopt;
    return got;
  }

  static inline std::string skip_reason_;
  static inline fs::path dir_;
  static inline std::string cert_;
  static inline Server https_, http_;
};

// The weekly screen on a director whose HTTP is the real client.
struct RealWeekly {
  // The clock and the audio read `now` through `this`, so the object must stay where it was built.
  // The player's name is stored before the scene starts, because the board is asked for and marked
  // with that name.
  explicit RealWeekly(CurlSettings s, const std::string& base)
      : clock([this] { return pf::ticks_to_seconds(now); }),
        audio([this] { return pf::ticks_to_seconds(now); }),
        http(std::move(s)),
        director(pf::Services{&audio, &store, &http, &device, &clock, &random, &log}) {
    pf::GameSettings g;
    g.service.service_base = base;
    pf::register_game_scenes(director, g);
    store.set_string("playername", "Sam");
    director.start("Leaderboard_Weekly");
  }
  pf::ListView& list() { return director.scene()->control("scoreparent"); }
  // Frames until `done` or ten seconds have passed.
  bool run(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Game time moves by one fixed frame per step while the deadline uses real time, since the
      // server answers in real time. Nothing here polls http directly: its answers come in through
      // the director's frame.
      now += pf::kTicksPerFrame;
      director.frame(now, pf::kFrameSeconds, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Members are built from top to bottom and destroyed in reverse. `now` comes before the clocks
  // that read it, and the director comes last, so it goes first, while the services it points to
  // still exist.
  pf::Ticks now = 0;
  pf::headless::RecordingLog log;
  pf::headless::MemoryStore store;
  pf::headless::RecordingDevice device;
  pf::headless::SeededRandom random;
  pf::headless::VirtualClock clock;
  pf::headless::RecordingAudio audio;
  CurlHttp http;
  pf::Director director;
};

TEST_F(CurlClient, WithTheCaFileTheBoardArrivesOnTheMainThread) {
  CurlSettings s;
  s.ca_file = cert_;
  RealWeekly w(s, https_base());
  ASSERT_TRUE(w.run([&] { return !w.list().rows().empty(); })) << w.http.in_flight();
  // The server's "0:Jo=1250:Sam=300" gives two rows after the leading 0. Sam is the stored player
  // name, and the colour checked below is that of his row.
  ASSERT_EQ(w.list().rows().size(), 2u);
  EXPECT_EQ(w.list().rows()[0].at("playername"), "Jo");
  EXPECT_EQ(w.list().rows()[1].at("score"), "£300");
  EXPECT_EQ(w.list().rows()[1].at("playername.color"), "255,235,4");

  CurlHttp c(s);
  const auto main = std::this_thread::get_id();
  // Serves as the flag that the handler has run and as the record of where it ran.
  std::optional<std::thread::id> ran_on;
  c.get(https_base() + "/echo?a=1", [&](const HttpResult& r) {
    ran_on = std::this_thread::get_id();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "GET /echo?a=1");
  });
  EXPECT_FALSE(ran_on.has_value());  // never inside the call
  ASSERT_TRUE(pump(c, [&] { return ran_on.has_value(); }));
  EXPECT_EQ(*ran_on, main);
}

TEST_F(CurlClient, WithoutTheCaFileTheCertificateIsRefusedAndTheFailureLogged) {
  RealWeekly w(CurlSettings{}, https_base());
  // No rows will come, so the end of the transfer is what to wait for. Without the CA file nothing
  // vouches for a certificate that signed itself.
  ASSERT_TRUE(w.run([&] { return w.http.in_flight() == 0; }));
  EXPECT_TRUE(w.list().rows().empty());
  const auto lines = w.log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Something went wrong\n", 0), 0u) << lines[0];
  // A longer line than the bare heading means that a reason follows it.
  EXPECT_GT(lines[0].size(), std::string("Something went wrong\n").size());
}

TEST_F(CurlClient, ACaFileThatIsMissingFails) {
  CurlSettings s;
  s.ca_file = (dir_ / "nowhere.pem").string();
  CurlHttp c(s);
  auto r = fetch(c, https_base() + "/echo");
  // The handler must be called even though the CA file cannot be read. The failure has to arrive
  // as a result, not as silence.
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
}

// The server sends back the content type, a line break and the raw body. A space must become %20
// and not a plus sign; "&", "=" and ":" inside a value are escaped so that they do not split the
// fields. The pound sign is two bytes in UTF-8 and gives %C2%A3. A field without a value keeps its
// name and its equals sign.
TEST_F(CurlClient, FormBodyIsUrlEncodedInFieldOrder) {
  CurlHttp c;
  std::optional<HttpResult> got;
  c.post_form(http_base() + "/echo",
              {{"action", "0"}, {"playername", "Jo & Sam=1:2"}, {"empty", ""}, {"sign", "\xC2\xA3"}},
              [&](const HttpResult& r) { got = r; });
  ASSERT_TRUE(pump(c, [&] { return got.has_value(); }));
  ASSERT_TRUE(got->ok) << got->error;
  EXPECT_EQ(got->body,
            "application/x-www-form-urlencoded\naction=0&playername=Jo%20%26%20Sam%3D1%3A2&empty=&sign=%C2%A3");
}

TEST_F(CurlClient, TheGameEscapesAddressesAsCurlEscapesForms) {
  std::string every;
  // Covers each byte value once, the zero byte included, so both functions have to go by the
  // string's length and not stop at a zero.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  EXPECT_EQ(CurlHttp::escape(every), pf::online::url_escape(every));
  pf::online::Client client;
  client.game_platform = "Android";
  auto r = [&] {
    CurlHttp c;
    return fetch(c, pf::online::history_url(http_base() + "/echo", client));
  }();
  ASSERT_TRUE(r);
  // The base ends in /echo, so the server takes the longer path too and sends it back whole. The
  // platform is in small letters in the path and as given in the query.
  EXPECT_EQ(r->body, "GET /echo/android/history.php?action=1&game=moravel&Platform=Android&online=1");
}

// Each case must reach its handler, even where no connection is made at all, as with the file
// address and the malformed one. The /big page has 100000 bytes, a hundred times the limit set for
// it.
TEST_F(CurlClient, FailuresOfEveryKind) {
  struct Case {
    const char* what;
    std::size_t max_body_bytes;  // 0: the default
    std::string url;
    std::string error_part;
  } cases[] = {
      {"an HTTP error status", 0, http_base() + "/status500", "HTTP status 500"},
      {"a missing page", 0, http_base() + "/nothing", "HTTP status 404"},
      {"an answer over the limit", 1000, http_base() + "/big", "longer than 1000"},
      {"a protocol other than HTTP(S)", 0, "file:///etc/hostname", ""},
      {"a malformed address", 0, "https://[not an address", ""},
  };
  for (const auto& c : cases) {
    CurlSettings settings;
    if (c.max_body_bytes) settings.max_body_bytes = c.max_body_bytes;
    CurlHttp client(settings);
    auto r = fetch(client, c.url);
    ASSERT_TRUE(r) << c.what;
    EXPECT_FALSE(r->ok) << c.what;
    EXPECT_FALSE(r->error.empty()) << c.what;
    EXPECT_NE(r->error.find(c.error_part), std::string::npos) << c.what << ": " << r->error;
  }
}

TEST_F(CurlClient, ATimeOutIsAFailure) {
  // A listener that takes connections and never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The port is left at zero, so the system picks a free one and getsockname reads it back. The
  // kernel completes connections for a listening socket without an accept, so the client connects
  // and then waits for an answer, which is the time-out wanted here.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  CurlSettings s;
  // Far below the ten seconds that fetch allows, so the client's own limit ends the wait.
  s.transfer_timeout_ms = 200;
  CurlHttp c(s);
  auto r = fetch(c, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
  ::close(fd);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->error.find("Timeout"), std::string::npos) << r->error;
}

TEST_F(CurlClient, PendingHandlersAreDroppedWithTheClientAndNewRequestsMayStartInAHandler) {
  bool ran = false;
  {
    CurlHttp c;
    // The client goes at the end of this block with the request still open. Its handler must not
    // run then or later.
    c.get(http_base() + "/echo", [&](const HttpResult&) { ran = true; });
  }
  EXPECT_FALSE(ran);

  CurlHttp c;
  std::optional<HttpResult> second;
  // The second request is made on the same client while that client is still inside poll() and
  // calling the first handler. Both paths begin with /echo, so the server answers both.
  c.get(http_base() + "/echo1",
        [&](const HttpResult&) { c.get(http_base() + "/echo2", [&](const HttpResult& r) { second = r; }); });
  ASSERT_TRUE(pump(c, [&] { return second.has_value(); }));
  EXPECT_EQ(second->body, "GET /echo2");
}

}  // namespace
