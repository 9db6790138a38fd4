// pubfruit-board against the game's own client: every request over HTTPS on
// 127.0.0.1, a whole challenge game, bad requests, the week's end and a
// killed service, each on SQLite and on a PostgreSQL server the test starts.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

#include "apps/board/board_service.h"
#include "apps/board/board_settings.h"
#include "apps/board/board_store.h"
#include "online/protocol.h"
#include "platform/curl/curl_http.h"
#include "scenario.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
using testing::expect_in_order;
using testing::find_line;

// Drives the score board service from outside as a child process and from inside through its
// store, cache, metrics and settings classes. The Board fixture makes a folder, a certificate and
// a SQLite or PostgreSQL database, start() launches the service and learns its address from its
// first output line, and the helpers then send requests, run operator commands on the same
// database or count log lines. Set-up must come before start(), and tear-down stops the service
// before the database and the folder go. Later tests compare the store with a plain sorted model.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A file that cannot be opened gives an empty string, so callers may look into a log that does not
// exist yet or the entry of a process that has gone. Reading through the stream buffer also suits
// /proc, whose files report no useful size.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Single quotes keep the shell from expanding spaces, dollar signs and the like. The text must not
// hold a single quote itself, as that would end the quoting.
std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// A child process; its first line on standard output is read.
struct Child {
  // -1 stands for no child. stop() does nothing then, so it may be called twice or after a start
  // that never forked.
  pid_t pid = -1;
  std::string first_line;

  // Forks, runs args[0] and waits up to 20 seconds for one whole line on its standard output.
  // False means the pipe failed, the child closed its output first, or time ran out; pid may still
  // be set then, so stop() is needed to collect the child. Success closes the reading end as well,
  // so nothing the child prints afterwards is seen. args[0] must be a path, as execv does not
  // search PATH.
  bool start(const std::vector<std::string>& args, const std::string& stderr_file) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      // Opened for appending, so a service started again in the same test adds to its log. Counts
      // taken from the log span all of these runs.
      const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
      close(out[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached when execv fails. _exit leaves without running the test program's exit handlers or
      // writing out its buffered output a second time from the forked copy.
      _exit(127);
    }
    // The parent must drop its copy of the writing end; with it open, a child that dies early
    // would never show as end of file and the wait would last the full 20 seconds.
    close(out[1]);
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out[0], POLLIN, 0};
      // Polling in steps of 100 ms brings the loop back to its deadline even when the child prints
      // nothing. A timeout and an interrupted poll both simply try again.
      if (::poll(&p, 1, 100) <= 0) continue;
      char ch;
      if (read(out[0], &ch, 1) != 1) break;
      if (ch == '\n') {
        first_line = line;
        close(out[0]);
        return true;
      }
      line += ch;
    }
    close(out[0]);
    return false;
  }
  // Sends the signal, then waits without a limit until the child is gone, which also frees its
  // entry in the process table. Once this returns, the child holds no files or locks, so the next
  // start can use the same database.
  void stop(int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

// A PostgreSQL server in a folder of its own, run as the postgres user when
// the tests run as root (its tools refuse root).
class Postgres {
public:
  // Makes a fresh cluster under dir and starts it, leaving the reason for a failure in why. Each
  // step needs the one before: the folder must belong to the postgres user before initdb writes to
  // it, and pg_ctl can only start what initdb made.
  bool start(const fs::path& dir, std::string& why) {
    std::string bin;
    // The loop does not stop at the first match, so with several versions installed the last in
    // the list wins: 17 over 15.
    for (const char* d : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
      if (fs::exists(fs::path(d) / "initdb")) bin = d;
    if (bin.empty()) {
      why = "PostgreSQL's initdb is not installed";
      return false;
    }
    dir_ = dir;
    prefix_ = geteuid() == 0 ? "runuser -u postgres -- " : "";
    if (geteuid() == 0 && !run("chown postgres " + shell_quoted(dir.string()))) {
      why = "cannot hand the folder to postgres";
      return false;
    }
    pg_ctl_ = bin + "/pg_ctl";
    const std::string data = (dir / "data").string();
    // Trust authentication lets the service in without a password, and UTF8 fixes the encoding
    // whatever the machine's locale. The output goes to a file, which becomes the message when the
    // step fails.
    if (!run(prefix_ + bin + "/initdb -D " + shell_quoted(data) + " -A trust -U postgres -E UTF8 --no-sync >" +
             shell_quoted((dir / "initdb.log").string()) + " 2>&1")) {
      why = "initdb failed: " + slurp(dir / "initdb.log");
      return false;
    }
    // The server listens on a Unix socket in its own folder and on no TCP port, so it cannot
    // collide with another server on the machine. Turning fsync off trades durability across a
    // system crash for speed, which a throwaway database can afford. The -w makes pg_ctl wait
    // until connections are accepted.
    if (!run(prefix_ + pg_ctl_ + " -D " + shell_quoted(data) + " -w -l " + shell_quoted((dir / "pg.log").string()) +
             " -o \"-k " + dir.string() + " -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1")) {
      why = "the PostgreSQL server did not start: " + slurp(dir / "pg.log");
      return false;
    }
    // Set last, so the destructor leaves alone a server that never came up.
    running_ = true;
    return true;
  }
  // libpq takes a host that begins with a slash as the directory of a Unix socket, so dir_ has to
  // be an absolute path.
  std::string conninfo() const { return "host=" + dir_.string() + " dbname=postgres user=postgres"; }
  // Immediate mode skips the orderly shutdown, as the data is about to be deleted. This has to run
  // while the folder still exists, because pg_ctl finds the server through its data directory.
  ~Postgres() {
    if (running_)
      run(prefix_ + pg_ctl_ + " -D " + shell_quoted((dir_ / "data").string()) + " -m immediate stop >/dev/null 2>&1");
  }

private:
  fs::path dir_;
  std::string prefix_, pg_ctl_;
  bool running_ = false;
};

// The player most requests come from. Its last value is the device id, device-1, which the tests
// on names and reviews look for in answers and logs.
const online::Client kGame{"1.21", "Android", true, "device-1"};

// The fixture shared by the service tests, run once per storage. The parameter is the text sqlite
// or postgres, and pg_ is set only for the latter, so tests use it as the switch between the two.
// A test has to call start() itself, and may stop the service and start it again on the same
// database with other settings.
class Board : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pubfruit-board-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template must be an array that
    // can be changed, not a string literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    cert_ = (dir_ / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    ASSERT_TRUE(
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            shell_quoted(key_) + " -out " + shell_quoted(cert_) + " >/dev/null 2>&1"));
    if (GetParam() == "postgres") {
      // The postgres user must reach its folder inside ours.
      fs::permissions(dir_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
      pg_ = std::make_unique<Postgres>();
      const fs::path pgdir = dir_ / "pg";
      fs::create_directories(pgdir);
      std::string why;
      ASSERT_TRUE(pg_->start(pgdir, why)) << why;
      database_ = pg_->conninfo();
    } else {
      database_ = (dir_ / "board.db").string();
    }
    // Without this the game's client would reject the self-signed certificate on every request.
    http_settings_.ca_file = cert_;
  }
  // The order matters: the service goes first while its database still answers, then the server,
  // and the folder that holds the files of both last. dir_ is empty if set-up failed before making
  // it, and then nothing is removed.
  void TearDown() override {
    service_.stop();
    pg_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Used by every start. Request logging is switched on because several tests count lines such as
  // the method, path and status of a request.
  std::vector<std::string> common_settings() const {
    return {"--set", "database=" + database_, "--set", "log_requests=true"};
  }

  // Starts the service over HTTPS (or plain HTTP, as behind a proxy) on a
  // free port, with further settings.
  void start(const std::vector<std::string>& extra = {}, bool tls = true) {
    // Port 0 has the system choose a free port. Both rates are zero so that limits do not disturb
    // tests about other things; the test's own settings are appended last and so take the place of
    // these.
    std::vector<std::string> args = {PUBFRUIT_BOARD,
                                     "--set",
                                     "port=0",
                                     "--set",
                                     "limits.rate_per_second=0",
                                     "--set",
                                     "names.registrations_per_hour=0"};
    if (tls)
      for (const auto& a : {"tls.cert=" + cert_, "tls.key=" + key_}) {
        args.push_back("--set");
        args.push_back(a);
      }
    for (const auto& a : common_settings()) args.push_back(a);
    for (const auto& e : extra) {
      args.push_back("--set");
      args.push_back(e);
    }
    ASSERT_TRUE(service_.start(args, log_file())) << slurp(log_file());
    // The first line carries the address, which is cut from the scheme to the next space. With
    // port 0 this is the one way to learn the port, so no request can be sent before this point.
    const auto at = service_.first_line.find(tls ? "https://" : "http://");
    ASSERT_NE(at, std::string::npos) << service_.first_line;
    base_ = service_.first_line.substr(at, service_.first_line.find(' ', at) - at);
  }

  std::string log_file() const { return (dir_ / "service.log").string(); }

  // An operator's command on the same database.
  std::string admin(const std::string& args, const std::vector<std::string>& extra = {}) {
    // Runs the service's program again as a separate process that opens the database itself, so it
    // works with the service running or stopped.
    std::string cmd = shell_quoted(PUBFRUIT_BOARD) + " --set " + shell_quoted("database=" + database_);
    for (const auto& e : extra) cmd += " --set " + shell_quoted(e);
    // Error messages join the output because the tests read them. The exit status is not looked
    // at, so a refused command shows by its text alone.
    cmd += " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }

  // One request through the game's client, waited for.
  HttpResult send(std::string_view path, const FormFields& fields) {
    // A client of its own for each call, so no connection is carried over from an earlier request.
    // The client works only when polled, which is why the loop has to call poll() until the
    // callback has filled got.
    CurlHttp http(http_settings_);
    std::optional<HttpResult> got;
    http.post_form(base_ + std::string(path), fields, [&](const HttpResult& r) { got = r; });
    while (!got) {
      http.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *got;
  }
  // The same waiting loop for a full address, which also allows the addresses that
  // online::history_url builds.
  HttpResult get(const std::string& url) {
    CurlHttp http(http_settings_);
    std::optional<HttpResult> got;
    http.get(url, [&](const HttpResult& r) { got = r; });
    while (!got) {
      http.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *got;
  }
  // Asks for the board as the player Jo. The answer is a status and then name=score pairs in order
  // of rank, such as 0:Bo=20:Al=10, and a bare 0 for an empty board.
  std::string weekly() { return send(online::kWeeklyPath, online::board_fetch_fields(kGame, "Jo")).body; }
  std::string alltime() { return send(online::kAlltimePath, online::board_fetch_fields(kGame, "Jo")).body; }
  // Returns the body, or the client's error text when the request fails, so one comparison covers
  // both: 0:Score recorded, or HTTP status 403.
  std::string submit(const std::string& name, int score) {
    const auto r = send(online::kWeeklyPath, online::submit_score_fields(kGame, name, score));
    return r.ok ? r.body : r.error;
  }

  // A raw request, for forms the game's client would never send.
  struct RawAnswer {
    long status = 0;
    std::string headers, body;
  };
  // Talks to libcurl directly and gives the status, the raw headers and the body just as they
  // came. The status stays 0 when no answer arrived at all, for instance on a failed handshake,
  // which keeps that apart from any HTTP refusal.
  RawAnswer raw_answer(const std::string& method, const std::string& path, const std::string& body,
                       const std::vector<std::string>& extra_headers = {},
                       const std::string& content_type = "application/x-www-form-urlencoded",
                       const std::string& from = "") {
    CURL* c = curl_easy_init();
    std::string url = base_ + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, cert_.c_str());
    // HEAD needs NOBODY: with only the method's name changed, libcurl would wait for a body that a
    // HEAD answer does not have.
    if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, from.c_str());
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
    for (const auto& h : extra_headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (method == "POST") {
      // libcurl keeps this pointer and does not copy the form, so body has to outlive the
      // transfer. The explicit size lets the form hold any byte.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    RawAnswer a;
    // The plus sign turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. Returning fewer bytes than were offered would make libcurl abort the
    // transfer. One function serves both body and headers, as each has its own target string.
    auto keep = +[](char* data, std::size_t s, std::size_t n, void* into) {
      static_cast<std::string*>(into)->append(data, s * n);
      return s * n;
    };
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return a;
  }
  // For the many checks that need just the status.
  long raw(const std::string& method, const std::string& path, const std::string& body,
           const std::string& content_type = "application/x-www-form-urlencoded") {
    return raw_answer(method, path, body, {}, content_type).status;
  }
  // A score from another device.
  HttpResult submit_from(const std::string& uid, const std::string& name, int score) {
    // A copy with another uid is all that makes a different device here; the request still comes
    // from the same address.
    online::Client c = kGame;
    c.uid = uid;
    return send(online::kWeeklyPath, online::submit_score_fields(c, name, score));
  }
  int port() const { return std::atoi(base_.substr(base_.rfind(':') + 1).c_str()); }

  // A console whose requests go to the service.
  console::Options live_console() const {
    // Sends both the normal and the development addresses to the service under test, so whichever
    // the console picks, the request arrives here.
    console::Options o;
    o.live = true;
    o.http = http_settings_;
    o.settings.service.service_base = base_;
    o.settings.service.development_base = base_;
    return o;
  }

  // Collects all output first and splits it afterwards, so an answer cannot be matched to its
  // command by position when a command prints nothing or several lines.
  static std::vector<std::string> run_lines(console::Console& c, const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (const auto& l : lines) c.run_line(l, out);
    std::vector<std::string> answers;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) answers.push_back(l);
    return answers;
  }

  // Counts the occurrences of the text, not the lines that hold it, and reads the file anew on
  // each call, so it can be polled while the service is running.
  int count_in_log(const std::string& what) {
    const std::string log = slurp(log_file());
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }

  fs::path dir_;
  std::string cert_, key_, database_, base_;
  CurlSettings http_settings_;
  // Null on SQLite. TearDown resets it by hand so that the server has stopped before the folder is
  // removed.
  std::unique_ptr<Postgres> pg_;
  Child service_;
};

TEST_P(Board, AChallengeGameFromTheMenuToTheWeeklyBoardWithEveryRequest) {
  start();
  console::Console game(live_console());
  const auto lines = run_lines(game, {
                                         "seed 5",
                                         "clock 2026-12-24T10:00:00Z 2026-12-24T10:00:00",
                                         "store set firstrun int 1",
                                         "store set sound_status str on",
                                         "store set credits int 12",
                                         "store set bank str 3.5",
                                         "store set money_in str 200",
                                         "store set money_out str 160",
                                         "store set hopper str 250",
                                         "store set game_type str normal",
                                         "store set playername str \" \"",
                                         // The temporary name is registered and the latest winner fetched.
                                         "start MainMenu",
                                         "tap ChallenegeButton",
                                         "control panel_entername",
                                         "type inputfield Jo",
                                         "tap submit_button",
                                         "scene",
                                         "tap button_start_challenege",
                                         "set credits 1",
                                         "set bank 12.5",
                                         "set win_bank -1000",
                                         // This spin is the 25th since the last tally.
                                         "set spins_since_submission 24",
                                         "tap StartButton",
                                         "wait 5",
                                         "log",
                                         "control panel_leaderboard_score",
                                         "tap button_submit_highscore",
                                         "scene",
                                         "control scoreparent",
                                         "control scoreparent[0].playername",
                                         "control scoreparent[0].score",
                                         "control scoreparent[0].playername.color",
                                         "control board_status",
                                         "start Leaderboard_Alltime",
                                         "control scoreparent[0].playername",
                                         "control scoreparent[0].score",
                                         "start MainMenu",
                                         "control winnerlabel",
                                         "requests",
                                     });
  EXPECT_FALSE(game.failed());
  // Matches beginnings in order and skips what lies between, so a command whose answer is not
  // listed here may change its output without breaking the test.
  expect_in_order(
      lines,
      {
          R"({"name":"panel_entername","enabled":true,"visible":true)",
          R"({"scene":"Main"})",
          R"({"log":[)",
          R"({"name":"panel_leaderboard_score","enabled":true,"visible":true)",
          R"({"scene":"Leaderboard_Weekly"})",
          R"({"name":"scoreparent","enabled":true,"visible":true,"sprite":"","text":"","color":[1.0,1.0,1.0,1.0],"x":0.0,"y":0.0,"rows":1})",
          R"({"name":"scoreparent[0].playername","text":"Jo"})",
          R"({"name":"scoreparent[0].score","text":"£12"})",
          R"({"name":"scoreparent[0].playername.color","text":"255,235,4"})",
          R"({"name":"board_status","enabled":true,"visible":false)",
          R"({"name":"scoreparent[0].playername","text":"Jo"})",
          R"({"name":"scoreparent[0].score","text":"£12"})",
          R"({"name":"winnerlabel","enabled":true,"visible":true,"sprite":"","text":"Jo with £12")",
          "[]",
      });
  EXPECT_NE(find_line(lines, R"(Results from SubmitScore\n0:Score recorded)"), "");

  // The same board from the development addresses, with the online switch off.
  console::Options dev = live_console();
  // The console now uses the development addresses, served at /leaderboard.php and
  // /leaderboard_alltime.php. They must list the same score, and the log check further down
  // requires that both were asked.
  dev.settings.service.online = false;
  console::Console viewer(dev);
  const auto dev_lines =
      run_lines(viewer, {"store set playername str Sam", "start Leaderboard_Weekly", "control scoreparent[0].score",
                         "start Leaderboard_Alltime", "control scoreparent[0].playername"});
  expect_in_order(dev_lines, {R"({"name":"scoreparent[0].score","text":"£12"})",
                              R"({"name":"scoreparent[0].playername","text":"Jo"})"});

  // Another device asking for the name is told it is taken.
  console::Console other(live_console());
  // The name was registered by the first console's device. A different id is what makes this
  // request a rival claim and not the owner coming back.
  other.engine().device().set_device_id("device-2");
  const auto taken = run_lines(
      other, {"store set firstrun int 1", "store set playername str PLA7", "start MainMenu", "tap ChallenegeButton",
              "type inputfield Jo", "tap submit_button", "control claimbutton", "scene"});
  // The claim button appears and the scene stays at the menu: a taken name must not let the player
  // into the game.
  expect_in_order(taken, {R"({"name":"claimbutton","enabled":true,"visible":true)", R"({"scene":"MainMenu"})"});

  for (const char* line :
       {"POST /android/checkname.php 200", "GET /android/history.php 200", "POST /android/weekly.php 200",
        "POST /android/alltime.php 200", "POST /android/spins.php 200", "POST /leaderboard.php 200",
        "POST /leaderboard_alltime.php 200"})
    EXPECT_GT(count_in_log(line), 0) << line << "\n" << slurp(log_file());
  // The game's own client must not send a form the service calls malformed, so one 400 in the log
  // means the two sides disagree on the protocol.
  EXPECT_EQ(count_in_log(" 400 "), 0) << slurp(log_file());
  const std::string stats = admin("stats");
  // One game leaves one row in each table it touches, although the score, the boards and the tally
  // were sent by different requests.
  EXPECT_NE(stats.find("weekly 1\nalltime 1\nsubmissions 1\ntallies 1\n"), std::string::npos) << stats;
}

// Sends one defect at a time and then asks the database whether anything got through. The final
// well-made requests matter as much: they use the same builders, so they prove that the refusals
// came from the defect and not from some field missing everywhere.
TEST_P(Board, BadRequestsAreRefusedAndNothingIsStored) {
  start();
  const std::string tail = "&game_platform=Android&game_version=1.21&uid=dev1";
  // Name and score go in as given, so a case has to write its own escapes: J%3Ao arrives as J:o.
  // The field action=0 stands first because the case of an unknown action cuts off those 8
  // characters and puts action=5 in their place.
  auto score = [&](const std::string& name, const std::string& s) {
    return "action=0&game=moravel&online=1&playername=" + name + "&score=" + s + tail;
  };
  auto check = [&](const std::string& name, const std::string& money_in = "200") {
    return "action=0&game=moravel&online=1&playername=" + name + "&spins=3&money_in=" + money_in +
           "&money_out=160&cashbox=0&hopper=250" + tail;
  };
  const std::string spins_head = "action=0&game=moravel&online=1&playername=Jo&spins=";
  // Ends with the shared tail on purpose: the case with bad money cuts the tail off, adds an x and
  // puts the tail back, which turns hopper=250 into hopper=250x.
  const std::string spins_tail =
      "&bank=1&win_bank=-2.5&ads_shown=0&ads_clicked=0&money_in=1&money_out=1&cashbox=0&hopper=250" + tail;
  struct Case {
    const char* what;
    std::string method, path, body;
    long status;
    std::string type = "application/x-www-form-urlencoded";
  } cases[] = {
      {"an unknown field", "POST", "/android/weekly.php", score("Jo", "12") + "&extra=1", 400},
      {"a missing field", "POST", "/android/weekly.php",
       "action=0&game=moravel&online=1&playername=Jo&score=12&game_platform=Android&game_version=1.21", 400},
      {"a field twice", "POST", "/android/weekly.php", score("Jo", "12") + "&score=13", 400},
      {"a name of 25 bytes", "POST", "/android/weekly.php", score(std::string(25, 'a'), "12"), 400},
      {"a name with a colon", "POST", "/android/weekly.php", score("J%3Ao", "12"), 400},
      {"a name with a comma", "POST", "/android/weekly.php", score("J%2Co", "12"), 400},
      {"a name with an equals sign", "POST", "/android/weekly.php", score("J%3Do", "12"), 400},
      {"a name with a control character", "POST", "/android/weekly.php", score("J%0Ao", "12"), 400},
      {"a name that is not UTF-8", "POST", "/android/weekly.php", score("J%FFo", "12"), 400},
      {"an empty name", "POST", "/android/weekly.php", score("", "12"), 400},
      {"a name of spaces", "POST", "/android/weekly.php", score("+++", "12"), 400},
      {"a score that is not a number", "POST", "/android/weekly.php", score("Jo", "lots"), 400},
      {"a negative score", "POST", "/android/weekly.php", score("Jo", "-1"), 400},
      {"a score with decimals", "POST", "/android/weekly.php", score("Jo", "12.5"), 400},
      {"a score with an exponent", "POST", "/android/weekly.php", score("Jo", "1e3"), 400},
      {"an absurd score", "POST", "/android/weekly.php", score("Jo", "1000001"), 400},
      {"an empty score", "POST", "/android/weekly.php", score("Jo", ""), 400},
      {"another game", "POST", "/android/weekly.php", "action=0&game=other&online=1&playername=Jo&score=12" + tail,
       400},
      {"an online switch of 2", "POST", "/android/weekly.php",
       "action=0&game=moravel&online=2&playername=Jo&score=12" + tail, 400},
      {"an unknown action", "POST", "/android/weekly.php", "action=5" + score("Jo", "12").substr(8), 400},
      {"a broken escape", "POST", "/android/weekly.php", score("J%zzo", "12"), 400},
      {"not a form", "POST", "/android/weekly.php", score("Jo", "12"), 400, "text/plain"},
      {"a body over the limit", "POST", "/android/weekly.php", score("Jo", "12") + "&pad=" + std::string(5000, 'x'),
       413},
      {"a GET of a form address", "GET", "/android/weekly.php", "", 405},
      {"a name check with a bad name", "POST", "/android/checkname.php", check("J%3Ao"), 400},
      {"a name check with bad money", "POST", "/android/checkname.php", check("Jo", "2%2C5"), 400},
      {"a tally with negative spins", "POST", "/android/spins.php", spins_head + "-3" + spins_tail, 400},
      {"a tally with money that is not money", "POST", "/android/spins.php",
       spins_head + "3" + spins_tail.substr(0, spins_tail.size() - tail.size()) + "x" + tail, 400},
      {"a history query with a key too many", "GET",
       "/android/history.php?action=1&game=moravel&Platform=Android&online=1&x=1", "", 400},
      {"a history query without its platform", "GET", "/android/history.php?action=1&game=moravel&online=1", "", 400},
      {"a path that climbs", "GET", "/../etc/passwd", "", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(raw(c.method, c.path, c.body, c.type), c.status) << c.what;
  // Read from the database by a second process, so it shows what was stored and not what the
  // service believes. Held scores are counted too.
  EXPECT_EQ(admin("stats"), "players 0\nweekly 0\nalltime 0\nsubmissions 0\ntallies 0\nheld 0\n");
  // The same forms, well made, are taken.
  EXPECT_EQ(raw("POST", "/android/weekly.php", score("Jo", "12")), 200);
  EXPECT_EQ(raw("POST", "/android/checkname.php", check("Jo")), 200);
  EXPECT_EQ(raw("POST", "/android/spins.php", spins_head + "3" + spins_tail), 200);
  EXPECT_EQ(admin("stats"), "players 1\nweekly 1\nalltime 1\nsubmissions 1\ntallies 1\nheld 0\n");
}

// Ranking rules, each shown by a small board: a higher score first, the earlier of two equal
// scores first, and no change from a score that is equal or lower.
TEST_P(Board, BoardsRankHighestFirstTiesToTheEarlierAndOnlyABetterScoreCounts) {
  start();
  EXPECT_EQ(submit("Al", 10), "0:Score recorded");
  EXPECT_EQ(submit("Bo", 20), "0:Score recorded");
  EXPECT_EQ(submit("Cy", 10), "0:Score recorded");
  EXPECT_EQ(submit("Al", 10), std::string(online::kScoreLower));
  EXPECT_EQ(submit("Al", 3), std::string(online::kScoreLower));
  // Al and Cy both have 10. Al reached it first and stays ahead; his repeated 10 was refused, so
  // it did not give him a later moment either.
  EXPECT_EQ(weekly(), "0:Bo=20:Al=10:Cy=10");
  EXPECT_EQ(submit("Cy", 11), "0:Score recorded");
  EXPECT_EQ(weekly(), "0:Bo=20:Cy=11:Al=10");
  EXPECT_EQ(alltime(), "0:Bo=20:Cy=11:Al=10");
  EXPECT_EQ(admin("export weekly"), "rank,name,score\n1,Bo,20\n2,Cy,11\n3,Al,10\n");
  // The four rows fit one each in the players, weekly, alltime and submissions tables, as Bo
  // scored once.
  EXPECT_EQ(admin("remove-player Bo"), "removed 4 rows of Bo\n");
  EXPECT_EQ(alltime().rfind("0:Cy=11:Al=10", 0), 0u);
}

// The service's clock is set three seconds before the week ends and then runs on in real time, so
// each request has to fall into its own window. The first two come in the old week, the next in
// the final second, which already shows the new and empty board, and the last ones after midnight.
TEST_P(Board, TheWeekEndsAtFridayMidnightUtcAndABoardAskedASecondBeforeListsTheNewWeek) {
  start({"clock=2026-12-24T23:59:57Z", "time_zone=UTC"});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(submit("Jo", 12), "0:Score recorded");
  EXPECT_EQ(weekly(), "0:Jo=12");
  // A guard on the test itself: on a machine this slow the first requests could already have
  // reached the final second, and the checks above would mean nothing.
  ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  // 23:59:59: the game's countdown is about to end and its fetch must find the new week.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(2000));
  EXPECT_EQ(weekly(), "0");
  EXPECT_EQ(alltime(), "0:Jo=12");
  // 3.3 seconds after 23:59:57 is past midnight, so the next score counts for the new week. Jo's 5
  // is accepted there although it is below the 12 that stays on the all-time board.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(3300));
  EXPECT_EQ(submit("Jo", 5), "0:Score recorded");
  EXPECT_EQ(weekly(), "0:Jo=5");
  // The history lists a winner for each week, oldest first: 12 for the week that ended and 5 for
  // the one under way.
  EXPECT_EQ(get(online::history_url(base_, kGame)).body, "0:Jo=12:Jo=5");
  // A week goes by the date on which it ends, so scores from the 24th are filed under 2026-12-25.
  // The command is given a clock past midnight so that it sees that week as over.
  EXPECT_EQ(admin("archives", {"clock=2026-12-25T00:00:05Z"}), "2026-12-25 1\n");
  EXPECT_EQ(admin("export weekly:2026-12-25"), "rank,name,score\n1,Jo,12\n");
  // Another zone would move the week's end away from every game's countdown.
  const std::string zoned = admin("stats", {"time_zone=Europe/London"});
  EXPECT_NE(zoned.find("time_zone"), std::string::npos) << zoned;
}

// Kills the process without warning while scores stream in, starts it again on the same database
// and looks for each score that had been acknowledged. More rows than that may exist, since a
// score can be stored and its answer lost, and the test accepts that.
TEST_P(Board, AServiceKilledDuringABurstKeepsEveryAcknowledgedSubmission) {
  start({"scores.review_above=1000"});  // every score of the burst goes straight to the board
  CurlHttp http(http_settings_);
  std::map<std::string, int> acknowledged;
  int sent = 0, failed = 0;
  // Posts one score, and its callback posts the next, so the eight calls below keep eight requests
  // under way. Names are never reused, which leaves each acknowledgement with one row to be found.
  // The function is captured by reference and has to live until nothing is in flight.
  std::function<void()> one = [&] {
    const std::string name = "k" + std::to_string(sent);
    // Keeps scores from 0 to 996, below the review figure of 1000 set above, so that none is held
    // back from the board.
    const int score = sent % 997;
    ++sent;
    http.post_form(base_ + std::string(online::kWeeklyPath), online::submit_score_fields(kGame, name, score),
                   [&, name, score](const HttpResult& r) {
                     // Only this exact answer is a promise to keep the score. Any other answer
                     // counts as failed and ends the chains, which is what lets the loop below run
                     // dry after the kill.
                     if (r.ok && r.body == online::kScoreRecorded) acknowledged[name] = score;
                     else ++failed;
                     if (!failed) one();
                   });
  };
  for (int i = 0; i < 8; ++i) one();
  const auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  bool killed = false;
  while (http.in_flight() > 0) {
    http.poll();
    if (!killed && std::chrono::steady_clock::now() >= kill_at) {
      service_.stop(SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // These three checks show that the kill fell in the middle of the burst: enough was acknowledged
  // before it, and something failed after it.
  ASSERT_TRUE(killed);
  ASSERT_GT(acknowledged.size(), 50u);
  EXPECT_GT(failed, 0);

  start();
  const std::string csv = admin("export weekly");
  std::map<std::string, int> kept;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    // The name lies between the first and the last comma of a line such as 6,k5,5. The header line
    // was read and dropped just before.
    const auto a = line.find(','), b = line.rfind(',');
    kept[line.substr(a + 1, b - a - 1)] = std::atoi(line.c_str() + b + 1);
  }
  for (const auto& [name, score] : acknowledged) {
    auto it = kept.find(name);
    ASSERT_NE(it, kept.end()) << name << " was acknowledged and is gone";
    EXPECT_EQ(it->second, score) << name;
  }
}

// Submissions that arrive together share one commit; each is still answered
// for itself, and a refused or lower one takes nothing of the others with it.
TEST_P(Board, SubmissionsArrivingTogetherAreEachAnsweredForThemselves) {
  start();
  // A best of 50 for each t name beforehand makes the outcome independent of arrival order: 10 is
  // lower whether it comes before or after the score in the sixties.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(submit("t" + std::to_string(i), 50), "0:Score recorded");
  online::Client other = kGame;
  other.uid = "device-2";
  struct Case {
    std::string name;
    int score;
    const online::Client* client;
    std::string answer;
  };
  std::vector<Case> cases;
  // Four submissions a round, 40 in all, mixing accepted, lower and refused ones so that a shared
  // commit is likely to hold several kinds.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    cases.push_back({"t" + n, 60 + i, &kGame, "0:Score recorded"});  // better
    cases.push_back({"t" + n, 10, &kGame, std::string(online::kScoreLower)});
    cases.push_back({"t" + n, 900, &other, "HTTP status 403"});  // another device's name
    cases.push_back({"n" + n, 40, &kGame, "0:Score recorded"});  // a new name
  }
  CurlHttp http(http_settings_);
  // Sized in advance, so each callback writes to its own index and the answers may arrive in any
  // order.
  std::vector<std::string> got(cases.size());
  std::vector<std::string> boards;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    http.post_form(base_ + std::string(online::kWeeklyPath), online::submit_score_fields(*c.client, c.name, c.score),
                   [&got, i](const HttpResult& r) { got[i] = r.ok ? r.body : r.error; });
    // Five fetches are mixed in, at 0, 8, 16, 24 and 32. What they show depends on timing, so the
    // later check is only that a refused 900 never appears in one.
    if (i % 8 == 0)
      http.post_form(base_ + std::string(online::kWeeklyPath), online::board_fetch_fields(kGame, "Jo"),
                     [&boards](const HttpResult& r) { boards.push_back(r.body); });
  }
  while (http.in_flight() > 0) {
    http.poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i], cases[i].answer) << cases[i].name << " " << cases[i].score;
  for (const auto& b : boards) EXPECT_EQ(b.find("=900"), std::string::npos) << b;
  const std::string board = weekly();
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(board.find(":t" + std::to_string(i) + "=" + std::to_string(60 + i)), std::string::npos) << board;
    EXPECT_NE(board.find(":n" + std::to_string(i) + "=40"), std::string::npos) << board;
  }
  EXPECT_EQ(board.find("=900"), std::string::npos) << board;
  // Ten scores from the start, ten better ones and ten new names make 30. The lower and the
  // refused ones leave no line in the submissions.
  EXPECT_NE(admin("stats").find("submissions 30\n"), std::string::npos) << admin("stats");
}

// Takes three limits in turn: requests per address, time to finish the headers, and size of the
// headers. The final request shows that the service outlived all of them.
TEST_P(Board, LimitsRefuseFloodsHugeHeadersAndSlowClients) {
  start({"limits.rate_per_second=1", "limits.rate_burst=3", "limits.header_ms=400", "limits.header_bytes=2048"});
  const std::string history = online::history_url("", kGame);
  std::vector<long> got;
  // A burst of 3 is spent at once, and at one token a second the next two requests come too early
  // for a refill.
  for (int i = 0; i < 5; ++i) got.push_back(raw("GET", history, ""));
  EXPECT_EQ(got, (std::vector<long>{200, 200, 200, 429, 429}));

  // A client that connects and never finishes its request is cut off.
  const int port = std::atoi(base_.substr(base_.rfind(':') + 1).c_str());
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(write(fd, "\x16\x03\x01", 3), 3);  // the start of a TLS hello, then nothing
  const auto t0 = std::chrono::steady_clock::now();
  pollfd p{fd, POLLIN, 0};
  char buf[64];
  // A readable socket whose read gives 0 or an error has been closed by the other side. If the
  // service does nothing for 3 seconds, poll returns 0 and closed is false.
  const bool closed = ::poll(&p, 1, 3000) == 1 && read(fd, buf, sizeof buf) <= 0;
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  // The lower bound shows that the service waited for its limit of 400 ms, with some slack, and
  // did not simply drop a connection that looked odd.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

  // Headers past the limit.
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the bucket refills
  CURL* c = curl_easy_init();
  const std::string url = base_ + "/healthz";
  curl_slist* headers = curl_slist_append(nullptr, ("X-Pad: " + std::string(4000, 'x')).c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, cert_.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // The body is thrown away, but the full size must be returned or libcurl would treat the answer
  // as a failed write, and the status would stay 0.
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
  long status = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  EXPECT_EQ(status, 431);
  EXPECT_EQ(raw("GET", "/healthz", ""), 200);
}

// The site folder sits beside a file that must not be reachable. A symbolic link and escaped
// parent paths both lead to that file and have to answer 404, just like a name that does not
// exist.
TEST_P(Board, TheWebBuildIsServedOnTheSameOriginAndNothingOutsideIt) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site / "js");
  // Each temporary stream closes at the end of its statement, so the files are complete on disk
  // before the service starts.
  std::ofstream(site / "index.html") << "<title>pubfruit</title>";
  std::ofstream(site / "js" / "game.js") << "run();";
  std::ofstream(dir_ / "secret.txt") << "not for the web";
  fs::create_symlink(dir_ / "secret.txt", site / "link.txt");
  start({"site=" + site.string(), "allow_origin=https://games.example"});
  EXPECT_EQ(get(base_ + "/").body, "<title>pubfruit</title>");
  EXPECT_EQ(get(base_ + "/js/game.js").body, "run();");
  for (const char* outside : {"/link.txt", "/%2e%2e/secret.txt", "/js/%2E%2E/%2E%2E/secret.txt", "/missing.js"})
    EXPECT_EQ(raw("GET", outside, ""), 404) << outside;
  // The game's addresses still answer beside the site.
  EXPECT_EQ(weekly(), "0");
  EXPECT_EQ(raw("POST", "/index.html", "a=1"), 404);

  // A file the browser already holds is answered 304 by its tag, so the
  // offline copy costs no second download; another tag gets the file.
  auto fetch = [&](const std::string& tag, std::string* etag) {
    CURL* c = curl_easy_init();
    const std::string url = base_ + "/js/game.js";
    // With no tag the list is null, which libcurl takes as no extra headers, so the same helper
    // makes the first, unconditional request.
    curl_slist* headers = tag.empty() ? nullptr : curl_slist_append(nullptr, ("If-None-Match: " + tag).c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, cert_.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
    curl_easy_setopt(
        c, CURLOPT_HEADERFUNCTION, +[](char* b, std::size_t s, std::size_t n, void* out) {
          std::string line(b, s * n);
          // Header callbacks get one line at a time. The name may come in either case, so both
          // spellings are tried. The cut drops the 6 characters of the prefix and the line end:
          // with a 4-character tag the last kept index is 9, and 9 - 5 gives the length 4.
          if (line.rfind("ETag: ", 0) == 0 || line.rfind("etag: ", 0) == 0)
            *static_cast<std::string*>(out) = line.substr(6, line.find_last_not_of("\r\n") - 5);
          return s * n;
        });
    std::string seen;
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &seen);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (etag) *etag = seen;
    return status;
  };
  std::string tag;
  EXPECT_EQ(fetch("", &tag), 200);
  ASSERT_FALSE(tag.empty());
  // Depends on the tag taken from the first answer, which is why an empty tag stops the test
  // above. The quotes are part of the tag and are sent back unchanged.
  EXPECT_EQ(fetch(tag, nullptr), 304);
  EXPECT_EQ(fetch("\"other\"", nullptr), 200);
}

// Follows one name through its owners: refused to a second device, passed on after enough silence,
// then released by the operator. The service is started again with later clocks in place of
// waiting for days.
TEST_P(Board, ANameBelongsToItsDeviceUntilASilenceOrTheOperatorMovesIt) {
  start({"clock=2026-12-01T12:00:00Z", "names.claim_after_days=30"});
  EXPECT_EQ(submit("Victim", 40), "0:Score recorded");
  // A second device posting under the name is refused, and nothing is kept.
  const HttpResult forged = submit_from("device-2", "Victim", 1000);
  EXPECT_FALSE(forged.ok);
  EXPECT_EQ(forged.error, "HTTP status 403");
  online::Client other = kGame;
  other.uid = "device-2";
  // Ownership is checked on tallies as well as scores, while the name check reports it as the
  // ordinary answer Taken and not as an error.
  EXPECT_FALSE(
      send(online::kSpinsPath, online::submit_spins_fields(other, "Victim", {25, 3, 0, 1, 200, 160, 0, 250})).ok);
  EXPECT_EQ(send(online::kCheckNamePath, online::check_name_fields(other, "Victim", {})).body, "Taken");
  EXPECT_EQ(weekly(), "0:Victim=40");
  EXPECT_EQ(submit("Victim", 41), "0:Score recorded");
  // One spelling of a name is every spelling of it.
  EXPECT_EQ(submit_from("device-2", "Zo\xC3\xAB", 5).body, "0:Score recorded");
  // The same name spelt two ways: first with the single letter U+00EB, then with a plain e
  // followed by the combining mark U+0308. Both must lead to one owner.
  EXPECT_EQ(submit_from("device-3", "Zoe\xCC\x88", 6).error, "HTTP status 403");
  EXPECT_NE(admin("stats").find("weekly 2\n"), std::string::npos);

  // 29 days of silence are not enough; 31 are, and the name passes to the first other device.
  service_.stop();
  start({"clock=2026-12-30T12:00:00Z", "names.claim_after_days=30"});
  // The owner was last heard on 1 December at 12:00, and exactly 29 days have gone by. This
  // refused attempt must not count as a sign of life from the owner, or the next step would fail
  // too.
  EXPECT_EQ(submit_from("device-2", "Victim", 1).error, "HTTP status 403");
  service_.stop();
  start({"clock=2027-01-01T13:00:00Z", "names.claim_after_days=30"});
  // 31 days and an hour after the owner's last score. The 7 is recorded although the name once had
  // 41, because a new week has begun.
  EXPECT_EQ(submit_from("device-2", "Victim", 7).body, "0:Score recorded");
  EXPECT_EQ(submit("Victim", 50), "HTTP status 403");
  EXPECT_EQ(count_in_log("name Victim passed from device device-1 to device device-2 (its device was silent)"), 1)
      << slurp(log_file());

  // The operator hands it on at once.
  const std::string moved = admin("move-name Victim");
  EXPECT_NE(moved.find("moved by the operator"), std::string::npos) << moved;
  EXPECT_NE(admin("move-name Nobody").find("no one holds the name"), std::string::npos);
  // Once released, the name goes to whichever device asks first. The score has to beat the 7
  // already there this week, or the answer would be that it is lower.
  EXPECT_EQ(submit_from("device-3", "Victim", 8).body, "0:Score recorded");
  EXPECT_EQ(submit_from("device-2", "Victim", 9).error, "HTTP status 403");
  EXPECT_EQ(count_in_log("to device device-3 (moved by the operator)"), 1) << slurp(log_file());
}

// A held score must be missing from the weekly board, the all-time board and the history, and
// appear in all of them once approved.
TEST_P(Board, AScoreAboveTheReviewFigureWaitsOffTheBoardsUntilApproved) {
  start({"scores.review_above=100"});
  EXPECT_EQ(submit("Jo", 500), std::string(online::kScoreHeld));
  EXPECT_EQ(submit("Al", 600), std::string(online::kScoreHeld));
  EXPECT_EQ(weekly(), "0");
  EXPECT_EQ(alltime(), "0");
  EXPECT_EQ(get(online::history_url(base_, kGame)).body, "0");
  // A held score is no best: a real one still counts.
  EXPECT_EQ(submit("Jo", 50), "0:Score recorded");
  EXPECT_EQ(weekly(), "0:Jo=50");
  const std::string listed = admin("review");
  EXPECT_NE(listed.find(" Jo 500 device-1\n"), std::string::npos) << listed;
  // The id is the first word of a listed line. The second line's id runs from just after the first
  // line break to the next space, so this relies on the list giving Jo, who was held first, before
  // Al.
  const std::string jo_id = listed.substr(0, listed.find(' '));
  const std::string al_id =
      listed.substr(listed.find('\n') + 1, listed.find(' ', listed.find('\n')) - listed.find('\n') - 1);
  EXPECT_NE(admin("review approve " + jo_id).find("\napproved " + jo_id + "\n"), std::string::npos);
  EXPECT_NE(admin("review reject " + al_id).find("\nrejected " + al_id + "\n"), std::string::npos);
  // A decided score has left the list, so a rejected one cannot be approved afterwards.
  EXPECT_NE(admin("review approve " + al_id).find("no held score"), std::string::npos);
  EXPECT_EQ(weekly(), "0:Jo=500");
  EXPECT_EQ(alltime(), "0:Jo=500");
  EXPECT_EQ(get(online::history_url(base_, kGame)).body, "0:Jo=500");
  // Al's rejected 600 leaves nothing behind, so even 10 counts as a first score.
  EXPECT_EQ(submit("Al", 10), "0:Score recorded");
  EXPECT_EQ(admin("review"), "");
}

// Behind a proxy that the settings name, the limit must count the address the proxy reports and
// not the proxy. At 0.1 tokens a second a refill takes 10 seconds, so the burst of 2 is all that a
// client gets during the test.
TEST_P(Board, TheClientBehindATrustedProxyIsTheLastEntryOfEveryForwardedLine) {
  start({"trusted_proxies=127.0.0.1", "limits.rate_per_second=0.1", "limits.rate_burst=2"});
  std::vector<long> got;
  for (int i = 0; i < 4; ++i)
    got.push_back(raw_answer("GET", "/healthz", "",
                             {"X-Forwarded-For: 10.0.0." + std::to_string(i), "X-Forwarded-For: 203.0.113.9"})
                      .status);
  // The forged first line changes every time; the proxy's own entry does not.
  EXPECT_EQ(got, (std::vector<long>{200, 200, 429, 429}));
  // Another client behind the same proxy has a full bucket of its own, which would not be so if
  // the proxy's address were counted.
  EXPECT_EQ(raw_answer("GET", "/healthz", "", {"X-Forwarded-For: 203.0.113.10"}).status, 200);
  EXPECT_GT(count_in_log("203.0.113.9 GET /healthz 429"), 0) << slurp(log_file());
}

TEST_P(Board, OneAddressHoldingManyIdleConnectionsLeavesRoomForAnother) {
  start({"limits.connections=40", "limits.connections_per_address=10", "limits.header_ms=3000"});
  std::vector<int> idle;
  for (int i = 0; i < 60; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes a connection before the service accepts it, so all 60 succeed here and
    // the surplus shows only later, as closed sockets.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    idle.push_back(fd);
  }
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_answer("GET", "/healthz", "", {}, "text/plain", "127.0.0.2").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  // Past its share, the address's connections are closed at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int closed = 0;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char ch;
    // A poll with no waiting asks about the state at this moment. The 10 within the share have
    // sent nothing, but their 3 seconds for headers are not over, so they are still open.
    if (::poll(&p, 1, 0) == 1 && read(fd, &ch, 1) <= 0) ++closed;
    close(fd);
  }
  // 60 opened less the share of 10.
  EXPECT_EQ(closed, 50);
}

// Opens a plain TCP connection and hands the descriptor to the caller, who must close it. -1 means
// that it could not connect, with nothing left open.
int loopback_connection(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Counts the entries of the process's fd folder. 0 stands for a folder that could not be read,
// which a caller can tell apart because a running service has some files open.
std::size_t open_files(pid_t pid) {
  std::error_code ec;
  const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : static_cast<std::size_t>(std::distance(fds, fs::directory_iterator()));
}

// The CPU time a process has used, user and system, in seconds.
double cpu_seconds(pid_t pid) {
  // The program's name stands in parentheses and may hold spaces or parentheses, so the split
  // begins after the last closing one. Skipping two more characters lands on field 3, the state,
  // which is why the count starts at 3.
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::stod(f);
  // Fields 14 and 15 are user and system time in clock ticks, so dividing by the ticks per second
  // gives seconds.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Out of files (its ulimit -n lowered under it), the service waits for some
// to close instead of trying to accept again at once, and serves again when
// they do.
TEST_P(Board, OutOfFilesTheServiceWaitsWithoutSpinningAndServesOnceSocketsClose) {
#if defined(__SANITIZE_ADDRESS__)
  // Their checks of an object's type read its memory through a pipe, which
  // a process out of files cannot open: they would report every such check.
  GTEST_SKIP() << "the sanitizers need files of their own";
#endif
  // The connection limits and the time for headers are set so high that running out of files is
  // the first thing to stop the service from accepting.
  start({"limits.connections=200", "limits.connections_per_address=200", "limits.header_ms=60000"});
  const std::size_t base = open_files(service_.pid);
  ASSERT_GT(base, 0u);
  // Leaves room for about eight more descriptors on top of those in use, far fewer than the 40
  // connections that follow. Both the soft and the hard limit are lowered.
  const rlimit few{base + 8, base + 8};
  ASSERT_EQ(prlimit(service_.pid, RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<int> held;
  for (int i = 0; i < 40; ++i)
    if (const int fd = loopback_connection(port()); fd >= 0) held.push_back(fd);
  EXPECT_EQ(held.size(), 40u);  // the rest wait in the listening queue
  // Waits up to 2 seconds for the first report in the log, so the CPU measurement begins once the
  // shortage has really set in.
  for (int i = 0; i < 100 && count_in_log("cannot accept a connection") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(count_in_log("cannot accept a connection"), 0) << slurp(log_file());
  const double before = cpu_seconds(service_.pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Trying again at once would take the whole 1.5 s of a core.
  EXPECT_LT(cpu_seconds(service_.pid) - before, 0.3);
  // A service that tried again without a pause would also fill its log; a few lines in this time
  // show that it waits between attempts.
  EXPECT_LE(count_in_log("cannot accept a connection"), 3) << slurp(log_file());
  // Closing the near ends lets the service free its own descriptors. The request after it needs
  // one, so it succeeds only if accepting has resumed.
  for (int fd : held) close(fd);
  const auto health = raw_answer("GET", "/healthz", "");
  EXPECT_EQ(health.status, 200) << health.body << slurp(log_file());
}

// A TLS 1.2 client that asks to renegotiate is refused; the connection is
// closed, and the service goes on answering others.
TEST_P(Board, ATlsClientAskingToRenegotiateIsRefused) {
  start();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  // TLS 1.3 has no renegotiation, so the connection has to be held at 1.2 for the request to be
  // possible at all.
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL* ssl = SSL_new(ctx);
  const int fd = loopback_connection(port());
  ASSERT_GE(fd, 0);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  EXPECT_EQ(SSL_version(ssl), TLS1_2_VERSION);
  // This only schedules the renegotiation and so succeeds on the client's side; the handshake call
  // after it sends the request and meets the refusal.
  ASSERT_EQ(SSL_renegotiate(ssl), 1);
  EXPECT_NE(SSL_do_handshake(ssl), 1);
  const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  char answer[256];
  // Nothing more is answered on it: the refused renegotiation ended it.
  const bool answered =
      SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0 && SSL_read(ssl, answer, sizeof answer) > 0;
  EXPECT_FALSE(answered);
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(ctx);
  EXPECT_EQ(raw_answer("GET", "/healthz", "").status, 200);
}

// Every process of the test's PostgreSQL server, for SIGSTOP and SIGCONT.
std::vector<pid_t> postgres_processes(const fs::path& data) {
  // The first line of postmaster.pid is the main server process. The others are its direct
  // children, found by the parent id in each process's stat file.
  std::ifstream pidfile(data / "postmaster.pid");
  pid_t master = 0;
  pidfile >> master;
  std::vector<pid_t> out{master};
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string stat = slurp(e.path() / "stat");
    const auto close_paren = stat.rfind(')');
    // Entries of /proc that are not processes, and processes that ended in the meantime, give no
    // closing parenthesis and are passed over.
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == master) out.push_back(std::atoi(e.path().filename().c_str()));
  }
  return out;
}

// Holds the database still while the service keeps running, and checks four things: an answer
// within the limit, quick refusals from then on, a quiet log, and no trace of the refused scores
// afterwards.
TEST_P(Board, APausedDatabaseIsAnswered503WithinTheLimitAndHealthzSaysSo) {
  start({"limits.database_ms=1000"});
  EXPECT_EQ(submit("Jo", 12), "0:Score recorded");
  // Pause the database: a stopped PostgreSQL server, or a SQLite file another process holds locked.
  std::vector<pid_t> paused;
  sqlite3* holder = nullptr;
  if (pg_) {
    paused = postgres_processes(dir_ / "pg" / "data");
    // Stopped processes keep their connections open but answer nothing, so the service meets
    // silence and not an error, which is the harder case for a time limit.
    for (pid_t p : paused) ::kill(p, SIGSTOP);
  } else {
    ASSERT_EQ(sqlite3_open(database_.c_str(), &holder), SQLITE_OK);
    // The exclusive transaction keeps other writers out of the file until the ROLLBACK further
    // down.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Returns the milliseconds that a request took and leaves its status in the second argument, so
  // one call gives both checks their value.
  auto timed = [&](const std::function<long()>& f, long& status) {
    const auto t0 = std::chrono::steady_clock::now();
    status = f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  const std::string score =
      "action=0&game=moravel&online=1&playername=Jo&score=13&game_platform=Android&"
      "game_version=1.21&uid=device-1";
  long status = 0;
  // 1000 ms is the database limit set at the start; the other 600 are slack for the connection and
  // a busy machine.
  EXPECT_LT(timed([&] { return raw("POST", "/android/weekly.php", score); }, status), 1600);
  EXPECT_EQ(status, 503);
  // While it stays paused, every answer comes at once.
  for (int i = 0; i < 30; ++i) {
    // Well under the limit of 1000 ms, so these requests cannot each be waiting on the database:
    // once it is known to be down, they are turned away directly.
    EXPECT_LT(timed([&] { return raw("POST", "/android/weekly.php", score); }, status), 300);
    EXPECT_EQ(status, 503);
  }
  const auto health = raw_answer("GET", "/healthz", "");
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("the database does not answer"), std::string::npos) << health.body;
  // An unknown path needs no database either, so it keeps its own status of 404 and is not turned
  // into a 503.
  EXPECT_LT(timed([&] { return raw("GET", "/missing", ""); }, status), 300);
  EXPECT_EQ(status, 404);
  // A form or a name that is refused needs no database: it is told why, at once, not to try again.
  for (const char* refused : {"action=0&game=moravel&online=1&playername=Jo",
                              "action=0&game=moravel&online=1&playername=%E2%80%8B&score=13&game_platform=Android&"
                              "game_version=1.21&uid=device-1"}) {
    SCOPED_TRACE(refused);
    EXPECT_LT(timed([&] { return raw("POST", "/android/weekly.php", refused); }, status), 300);
    EXPECT_EQ(status, 400);
  }
  // The outage is logged once a second, with a count, not once a request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // More than a second after the last line, this failure is due to be logged again, and its line
  // carries the number of those left out.
  EXPECT_EQ(raw("POST", "/android/weekly.php", score), 503);
  EXPECT_LE(count_in_log("error: "), 3) << slurp(log_file());
  EXPECT_GT(count_in_log("more since the last line)"), 0) << slurp(log_file());

  // Everything must run again before the test ends, or tear-down would wait for a server that
  // cannot react.
  for (pid_t p : paused) ::kill(p, SIGCONT);
  if (holder) {
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Recovery may take a moment, so the health address is asked every 100 ms for up to 15 seconds.
  while (raw("GET", "/healthz", "") != 200 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(raw("GET", "/healthz", ""), 200);
  // Every 13 was answered 503, the first one while its work was under way:
  // none of them is kept, so the game's resend is recorded.
  EXPECT_EQ(weekly(), "0:Jo=12");
  // The same 13 that was refused again and again is now a better score than 12. If one of the
  // refused ones had been stored in secret, this would be answered as lower.
  EXPECT_EQ(submit("Jo", 13), "0:Score recorded");
  EXPECT_EQ(submit("Jo", 14), "0:Score recorded");
}

// Three registrations an hour are allowed, counted both for a device and for an address. The
// second half starts the service eight days later to see which names were forgotten.
TEST_P(Board, NamesAreRegisteredAtALimitedPaceAndDrawnNamesThatNeverScoredExpire) {
  start({"clock=2026-12-01T12:00:00Z", "names.registrations_per_hour=3", "names.temporary_days=7"});
  auto check = [&](const std::string& uid, const std::string& name) {
    online::Client c = kGame;
    c.uid = uid;
    const auto r = send(online::kCheckNamePath, online::check_name_fields(c, name, {}));
    return r.ok ? r.body : r.error;
  };
  EXPECT_EQ(check("device-1", "PLA5"), "OK");
  EXPECT_EQ(check("device-1", "PLA6"), "OK");
  EXPECT_EQ(check("device-1", "Jo"), "OK");
  EXPECT_EQ(check("device-1", "Jo"), "OK");  // its own name again is no registration
  // PLA5, PLA6 and Jo have used up the three. Asking for Jo twice cost nothing, as the name
  // already belonged to the device.
  EXPECT_EQ(check("device-1", "Al"), "HTTP status 429");
  EXPECT_EQ(check("device-2", "Al"), "HTTP status 429");  // the same address
  // The same device from another address.
  const std::string form =
      "action=0&game=moravel&online=1&playername=Al&spins=0&money_in=0&money_out=0&cashbox=0&"
      "hopper=0&game_platform=Android&game_version=1.21&uid=";
  // From a fresh address the device's own count still refuses it, while device-3 from that same
  // address is let through just after. Together they show that the two counts are kept apart.
  EXPECT_EQ(raw_answer("POST", "/android/checkname.php", form + "device-1", {}, "application/x-www-form-urlencoded",
                       "127.0.0.2")
                .status,
            429);
  EXPECT_EQ(raw_answer("POST", "/android/checkname.php", form + "device-3", {}, "application/x-www-form-urlencoded",
                       "127.0.0.2")
                .body,
            "OK");
  EXPECT_EQ(submit_from("device-1", "PLA6", 3).body, "0:Score recorded");
  // PLA5, PLA6, Jo and Al. Al was registered by device-3, the one attempt at that name to pass.
  EXPECT_NE(admin("stats").find("players 4\n"), std::string::npos) << admin("stats");
  service_.stop();
  start({"clock=2026-12-09T12:00:00Z", "names.registrations_per_hour=3", "names.temporary_days=7"});
  // Cy is the fourth name again, in the place of PLA5, so the count below stays at 4 when one name
  // has been forgotten and one added.
  EXPECT_EQ(check("device-4", "Cy"), "OK");
  // PLA5 never scored and was silent 8 days: forgotten. PLA6 scored; Jo and Al are no drawn names.
  EXPECT_NE(admin("stats").find("players 4\n"), std::string::npos) << admin("stats");
  EXPECT_EQ(check("device-5", "PLA5"), "OK");
  // Having scored, PLA6 is kept for its first device, however long that device is silent within
  // these days.
  EXPECT_EQ(check("device-5", "PLA6"), "Taken");
}

// Smaller duties of the service in one run: HEAD answers, compression, names that may not be
// shown, the export, metrics, the backup and the handling of a wrong database path.
TEST_P(Board, TheOperatorsSmallerRows) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site);
  // 20000 equal characters, so the length in the headers is easy to check and the compressed form
  // is tiny.
  const std::string script(20000, 'x');
  std::ofstream(site / "game.js") << script;
  start({"site=" + site.string()});
  // HEAD: GET's headers, its length included, and no body.
  const auto head = raw_answer("HEAD", "/healthz", "");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: 3\r\n"), std::string::npos) << head.headers;
  EXPECT_EQ(head.body, "");
  EXPECT_NE(raw_answer("HEAD", "/game.js", "").headers.find("Content-Length: 20000\r\n"), std::string::npos);
  // The site compressed for a client that takes gzip, as it is for one that does not.
  const auto zipped = raw_answer("GET", "/game.js", "", {"Accept-Encoding: gzip"});
  EXPECT_NE(zipped.headers.find("Content-Encoding: gzip"), std::string::npos) << zipped.headers;
  // raw_answer does not ask libcurl to decode, so this is the size as sent. The request after it,
  // without the header, must get the full text.
  EXPECT_LT(zipped.body.size(), 1000u);
  EXPECT_EQ(raw_answer("GET", "/game.js", "").body, script);
  // Names a board must not show.
  for (const char* name : {"%E2%80%8B%E2%80%8B", "Jo%E2%80%AEoJ", "%E2%81%A6Jo", "P%D0%B0ypal"})
    EXPECT_EQ(raw("POST", "/android/weekly.php",
                  std::string("action=0&game=moravel&online=1&playername=") + name +
                      "&score=1&game_platform=Android&game_version=1.21&uid=dev1"),
              400)
        << name;
  // A spreadsheet reads none of the names as a formula.
  EXPECT_EQ(submit("+Jo", 3), "0:Score recorded");
  // Scores of 3, 2 and 1 fix the order of the export below.
  EXPECT_EQ(submit("@Al", 2), "0:Score recorded");
  EXPECT_EQ(submit("-Bo", 1), "0:Score recorded");
  // One script alone, or Latin with kana, is no look-alike.
  for (const char* name : {"\xD0\x97\xD0\xBE\xD1\x8F", "Jo\xE3\x81\x82", "Jo \xE2\x98\x85"})
    EXPECT_TRUE(board::mixed_scripts(name) == false) << name;
  // The second letter is the Cyrillic one that looks like a Latin a, so one word mixes two
  // scripts. The service refused the same name as a form above.
  EXPECT_TRUE(board::mixed_scripts("P\xD0\xB0ypal"));
  // In the export each of the three names gets a leading apostrophe, which makes a spreadsheet
  // take the cell as text. The boards themselves keep the names as they were sent.
  EXPECT_EQ(admin("export alltime"), "rank,name,score\n1,'+Jo,3\n2,'@Al,2\n3,'-Bo,1\n");
  // Metrics, from this machine.
  const auto metrics = raw_answer("GET", "/metrics", "").body;
  for (const char* line :
       {"pubfruit_board_requests_total{route=\"weekly\",status=\"200\"} 3", "pubfruit_board_submissions_total 3",
        "pubfruit_board_open_connections ", "pubfruit_board_database_seconds_count"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "\n" << metrics;
  // A forwarded header shows that the request was passed on for someone else, so the page stays
  // hidden although the connection itself comes from this machine.
  EXPECT_EQ(raw_answer("GET", "/metrics", "", {"X-Forwarded-For: 203.0.113.9"}).status, 404);
  // A backup is the whole database; PostgreSQL has pg_dump.
  const std::string copy = (dir_ / "copy.db").string();
  const std::string backed = admin("backup " + copy);
  if (pg_) {
    EXPECT_NE(backed.find("pg_dump"), std::string::npos) << backed;
  } else {
    EXPECT_EQ(backed, "backed up to " + copy + "\n");
    // Opens the copy as a database of its own, which proves more than the file's existence. A
    // second backup to the same path is refused, so an earlier one is not overwritten.
    const std::string copied = admin("stats", {"database=" + copy});
    EXPECT_NE(copied.find("alltime 3\n"), std::string::npos) << copied;
    EXPECT_NE(admin("backup " + copy).find("is there already"), std::string::npos);
  }
  // An operator's command on a mistyped database makes none.
  const fs::path missing = dir_ / "mistyped.db";
  EXPECT_NE(admin("stats", {"database=" + missing.string()}).find("cannot open"), std::string::npos);
  // SQLite would normally create a file that is missing. An operator would then read zeros from an
  // empty database and not learn of the mistyped path.
  EXPECT_FALSE(fs::exists(missing));
}

// Sends the signal while a request is stuck on the database, then frees the database and expects
// the request to finish, the process to end with status 0 and the score to be there.
TEST_P(Board, SigtermFinishesTheRequestInFlight) {
  if (pg_) GTEST_SKIP() << "the request is held by a SQLite lock";
  start();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::optional<std::string> answer;
  // The request has to run on a thread of its own, as it blocks until the lock is released. answer
  // is read only after the join, so the two threads do not touch it together.
  std::thread client([&] { answer = submit("Jo", 12); });
  // Long enough for the request to reach the lock. A signal before that would test a service with
  // nothing under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ::kill(service_.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  client.join();
  EXPECT_EQ(answer, "0:Score recorded");
  int status = 0;
  // Waited for here and not through stop(), which throws the exit status away. Setting pid to -1
  // afterwards keeps tear-down from signalling or waiting for a process that is gone.
  waitpid(service_.pid, &status, 0);
  service_.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(count_in_log("stopped"), 1);
  EXPECT_NE(admin("export weekly").find("1,Jo,12"), std::string::npos);
}

// Two settings that must stop the service before it listens, followed by a check of the cipher
// suites it accepts when it does run.
TEST_P(Board, AServiceThatCouldNotServeSafelyRefusesToStart) {
  // A key that is not the certificate's.
  const std::string other = (dir_ / "other.pem").string();
  ASSERT_TRUE(run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + shell_quoted(other) +
                  " >/dev/null 2>&1"));
  // Here the admin helper runs the service itself. It returns because the program exits on the
  // mismatch; a service that started would keep the test waiting.
  const std::string mismatched = admin("serve", {"port=0", "tls.cert=" + cert_, "tls.key=" + other});
  EXPECT_NE(mismatched.find("with the certificate " + cert_ + ": key values mismatch"), std::string::npos)
      << mismatched;
  // More connections than the process may open files for.
  std::string cmd = "prlimit --nofile=300:300 " + shell_quoted(PUBFRUIT_BOARD) + " --set " +
                    shell_quoted("database=" + database_) + " --set port=0 --set limits.connections=1000 serve 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  EXPECT_NE(out.find("ulimit -n allows 300"), std::string::npos) << out;
  // TLS: key exchanges with forward secrecy only.
  start();
  // s_client ends at once, with the handshake's outcome as its exit status, because its input is
  // empty. The first suite uses an ephemeral key exchange and must connect; the second has none
  // and must not.
  const std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(port()) + " -tls1_2 -cipher ";
  EXPECT_TRUE(run(connect + "ECDHE-ECDSA-AES128-GCM-SHA256 </dev/null >/dev/null 2>&1"));
  EXPECT_FALSE(run(connect + "AES128-GCM-SHA256 </dev/null >/dev/null 2>&1"));
  EXPECT_EQ(raw("GET", "/healthz", ""), 200);
}

using Ranked = std::vector<std::pair<std::string, long long>>;

// Keeps only name and score, so that store rows and model rows can be compared as plain vectors,
// order included.
Ranked ranked(const std::vector<board::BoardRow>& rows) {
  Ranked out;
  for (const auto& r : rows) out.emplace_back(r.name, r.score);
  return out;
}

// Each best as a board orders it, from a full sort: highest first, ties to
// the earlier score, then by name.
struct BestModel {
  struct Best {
    long long score, at;
  };
  std::map<std::string, std::map<std::string, Best>> weeks;  // week -> name -> best
  std::map<std::string, Best> alltime;

  // True if the score is better than this week's best for the name. The all-time best needs no
  // look when it is not: it is at least as high as each week's best, so a score that loses in the
  // week cannot win there.
  bool submit(const std::string& week, const std::string& name, long long score, long long at) {
    auto raise = [&](std::map<std::string, Best>& bests) {
      auto it = bests.find(name);
      // An equal score changes nothing, which keeps the earlier moment and with it the better
      // place in a tie.
      if (it != bests.end() && it->second.score >= score) return false;
      bests[name] = Best{score, at};
      return true;
    };
    if (!raise(weeks[week])) return false;
    raise(alltime);
    return true;
  }
  // May leave a week with no bests at all, which is why winners() skips empty weeks.
  void remove(const std::string& name) {
    for (auto& [week, bests] : weeks) bests.erase(name);
    alltime.erase(name);
  }
  // Sorts tuples of negated score, moment and name, so one ascending sort puts the highest score
  // first, then the earlier moment, then the smaller name: (-60, 3, a) comes before (-60, 5, b),
  // and both before (-59, 1, c). The sign is turned back on the way out.
  static Ranked first(const std::map<std::string, Best>& bests, std::size_t n) {
    std::vector<std::tuple<long long, long long, std::string>> order;
    for (const auto& [name, b] : bests) order.emplace_back(-b.score, b.at, name);
    std::sort(order.begin(), order.end());
    Ranked out;
    for (const auto& [score, at, name] : order)
      if (out.size() < n) out.emplace_back(name, -score);
    return out;
  }
  // The map is ordered by week, and dates written year first sort by time, so the winners come out
  // oldest first.
  Ranked winners() const {
    Ranked out;
    for (const auto& [week, bests] : weeks)
      if (!bests.empty()) out.push_back(first(bests, 1).at(0));
    return out;
  }
};

// Compares every board in the store with the model at several lengths: the top row alone, a usual
// page and the longest list kept. The winners are asked for with a date after every week the tests
// use, so none is left out.
void expect_boards_as_modelled(board::BoardStore& store, const BestModel& model) {
  for (const auto& [week, bests] : model.weeks)
    for (int n : {1, 100, board::BoardStore::kTopRows})
      EXPECT_EQ(ranked(store.weekly(week, n)), BestModel::first(bests, static_cast<std::size_t>(n)))
          << week << ", " << n << " rows";
  for (int n : {100, board::BoardStore::kTopRows})
    EXPECT_EQ(ranked(store.alltime(n)), BestModel::first(model.alltime, static_cast<std::size_t>(n))) << n;
  EXPECT_EQ(ranked(store.winners("2027-12-31", 10)), model.winners());
}

// More players than a board keeps, scores and moments drawn from small
// ranges so that ties of both are common, players coming back with better
// and worse scores; then the operator's removals and reviews.
TEST_P(Board, EachBoardListsWhatAFullSortOfEveryBestWould) {
  board::BoardStore store(database_, 1, "normal");
  BestModel model;
  // A fixed seed makes each run draw the same sequence, so a failure can be repeated, and the step
  // number in its message points to the same score.
  std::mt19937 draw(19);
  const std::vector<std::string> weeks{"2027-01-01", "2027-01-08"};
  // On PostgreSQL begin_batch may return false, as requests there are committed one by one. On
  // SQLite the batch has to open.
  ASSERT_TRUE(store.begin_batch() || store.postgres());
  for (int n = 0; n < 5000; ++n) {
    // About a quarter go to the first week, so one board is much fuller than the other.
    const std::string week = weeks[draw() % 4 == 0 ? 0 : 1];
    // Some names start past ASCII: ties by name go by their bytes, as the database orders them.
    const auto who = draw() % 1800;
    const std::string name = (who % 5 == 0 ? "\xc3\xa9" : "p") + std::to_string(who);
    // 60 scores and 50 moments for up to 1800 names make equal pairs frequent, so the order by
    // name is put to use as well.
    const long long score = 1 + draw() % 60, at = draw() % 50;
    // The verdict on each single score is compared, not only the final boards, so a difference
    // shows at the step where it begins.
    ASSERT_EQ(store.submit(week, name, "device", score, at), model.submit(week, name, score, at))
        << n << " " << week << " " << name << " " << score << " " << at;
  }
  if (!store.postgres()) {
    ASSERT_TRUE(store.end_batch());
  }
  expect_boards_as_modelled(store, model);

  // Removed from the top of a board, from its last row and from nowhere
  // near it: each board is whole again.
  const Ranked week_top = BestModel::first(model.weeks["2027-01-08"], board::BoardStore::kTopRows);
  // The removals below need a full board: on a shorter one no lower row would have to move up, and
  // its last row would not be the edge.
  ASSERT_EQ(week_top.size(), static_cast<std::size_t>(board::BoardStore::kTopRows));
  for (const std::string& name : {week_top.front().first, week_top.back().first, week_top[500].first}) {
    EXPECT_GT(store.remove_player(name), 0) << name;
    model.remove(name);
  }
  expect_boards_as_modelled(store, model);

  // A held score is on no board until approved; a rejected one never is.
  store.hold("2027-01-01", "Held", "device", 500, 7);
  store.hold("2027-01-08", "Refused", "device", 600, 8);
  expect_boards_as_modelled(store, model);
  const auto held = store.held();
  // Held scores come back in the order they were held, so the first is the one to approve and the
  // second the one to reject.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(store.reject(held[1].id));
  EXPECT_TRUE(store.approve(held[0].id));
  model.submit("2027-01-01", "Held", 500, 7);
  expect_boards_as_modelled(store, model);
  // Drawn scores end at 60, so an approved 500 has to lead its week.
  EXPECT_EQ(store.weekly("2027-01-01", 1).at(0).name, "Held");
  // On SQLite a row pushed out of a board's first rows leaves them: no
  // board keeps more than it can list.
  if (store.postgres()) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Reads the table behind the lists directly, since a surplus row would not show through weekly()
  // or alltime(). The largest count must equal kTopRows exactly, as at least one board is full.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM board_top GROUP BY board)", -1, &st,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), board::BoardStore::kTopRows);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A database of the version before, made by that version's own SQL, answers
// every board, best, winner and held score the same once upgraded, and
// keeps every row.
// A writer's store beside the model of what it must keep, scoring in one
// week.
struct ModelledWriter {
  // Opens a store on the given database; the model starts out empty, so the database has to be
  // empty as well.
  explicit ModelledWriter(const std::string& database) : writer(database, 1, "normal") {}
  // Sends a score to both sides and compares their verdicts, which keeps the model in step with
  // the store.
  void submit(const std::string& name, long long score, long long at) {
    EXPECT_EQ(writer.submit(week, name, "device", score, at), model.submit(week, name, score, at)) << name;
  }
  board::BoardStore writer;
  BestModel model;
  const std::string week = "2027-01-08";
};

// The writer keeps each board's length and lowest row from batch to batch:
// an operator's removal, committed by another connection between two
// batches, brings a lower row onto the board, and the next score that beats
// it must push that one out, not the row the writer knew as the lowest.
TEST_P(Board, ABoardsEndKeptByTheWriterFollowsAnotherConnectionsCommit) {
  if (GetParam() == "postgres") GTEST_SKIP() << "PostgreSQL ranks on its indexes";
  ModelledWriter m(database_);
  auto& writer = m.writer;
  auto& model = m.model;
  // Fifty more players than a board lists, so there are rows waiting just below its edge.
  const int players = board::BoardStore::kTopRows + 50;
  ASSERT_TRUE(writer.begin_batch());
  // Scores run from 1 upwards, all at the same moment. If a board lists 1000 rows, it holds the
  // scores 51 to 1050.
  for (int i = 0; i < players; ++i) m.submit("p" + std::to_string(i), i + 1, 0);
  m.submit("q", 1, 0);  // beats no row: the writer reads the lowest, and keeps it
  ASSERT_TRUE(writer.end_batch());
  {
    board::BoardStore operator_store(database_, 1, "normal", false);
    // The player with the highest score. With 1000 rows, removing 1050 lets 50 rise to the last
    // place.
    const std::string top = "p" + std::to_string(players - 1);
    EXPECT_GT(operator_store.remove_player(top), 0);
    model.remove(top);
  }
  ASSERT_TRUE(writer.begin_batch());
  // 52 beats that new last row of 50, which must now leave. A writer still holding 51 as its
  // lowest would drop the wrong row, and the comparison below would show it.
  m.submit("r", 52, 1);
  ASSERT_TRUE(writer.end_batch());
  expect_boards_as_modelled(writer, model);
}

// A batch keeps all of its scores or none: a score that fails half-way
// (here a trigger refuses its line in the log, after its bests were
// written) loses the batch, no later score of it is taken, and nothing of
// it reaches a board; the scores go through once sent again.
TEST_P(Board, AScoreThatFailsHalfWayLosesItsWholeBatch) {
  if (GetParam() == "postgres") GTEST_SKIP() << "PostgreSQL commits each request alone";
  ModelledWriter m(database_);
  auto& writer = m.writer;
  auto& model = m.model;
  ASSERT_TRUE(writer.begin_batch());
  m.submit("Ann", 50, 1);
  ASSERT_TRUE(writer.end_batch());
  // The trigger is made over a second connection, between two batches, so the writer is not in a
  // transaction when the schema changes.
  board::open_sqlite(database_, "normal", false)
      ->script(
          "CREATE TRIGGER boom BEFORE INSERT ON submissions WHEN NEW.name = 'Boom' BEGIN SELECT RAISE(ABORT, "
          "'refused'); END");
  ASSERT_TRUE(writer.begin_batch());
  EXPECT_TRUE(writer.submit(m.week, "Bea", "device", 60, 2));
  // The failure surfaces as an exception at this score, and the next call throws as well although
  // Cid's score is fine: the batch is already lost, and taking a score into it would acknowledge
  // something that cannot be kept.
  EXPECT_THROW(writer.submit(m.week, "Boom", "device", 70, 3), board::DbError);
  EXPECT_THROW(writer.submit(m.week, "Cid", "device", 80, 4), board::DbError);
  EXPECT_FALSE(writer.end_batch());
  expect_boards_as_modelled(writer, model);
  // Only Ann's line is left. Bea was told true inside the batch, so the result of a submit is
  // final only once end_batch has returned true.
  EXPECT_EQ(writer.submissions(), 1);
  board::open_sqlite(database_, "normal", false)->script("DROP TRIGGER boom");
  ASSERT_TRUE(writer.begin_batch());
  m.submit("Bea", 60, 5);
  m.submit("Boom", 70, 6);
  ASSERT_TRUE(writer.end_batch());
  expect_boards_as_modelled(writer, model);
  // Ann from the first batch and the two that were sent again. The failed attempts left no lines.
  EXPECT_EQ(writer.submissions(), 3);
}

// Builds an old database by hand, records what plain SQL says about it, opens it with the current
// store and asks for the same things again.
TEST_P(Board, AVersionTwoDatabaseAnswersTheSameOnceUpgraded) {
  const bool pg = GetParam() == "postgres";
  // The two databases differ only in the type of large integers and in how an id counts up, so the
  // rest of the schema can be shared.
  const std::string big = pg ? "BIGINT" : "INTEGER", id = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
  const std::vector<std::string> weeks{"2027-01-01", "2027-01-08", "2027-01-15"};
  Ranked boards_before, winners_before;
  std::vector<std::pair<std::string, long long>> counts_before;
  {
    auto db = pg ? board::open_postgres(database_) : board::open_sqlite(database_, "normal");
    db->script(
        "CREATE TABLE players(name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us " + big + " NOT NULL, seen_us " +
        big +
        " NOT NULL DEFAULT 0, temporary INTEGER NOT NULL DEFAULT 0, released INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE weekly(week TEXT NOT NULL, name TEXT NOT NULL, score " +
        big + " NOT NULL, at_us " + big +
        " NOT NULL, PRIMARY KEY(week, name));"
        "CREATE INDEX weekly_rank ON weekly(week, score DESC, at_us);"
        "CREATE TABLE alltime(name TEXT PRIMARY KEY, score " +
        big + " NOT NULL, at_us " + big +
        " NOT NULL);"
        "CREATE INDEX alltime_rank ON alltime(score DESC, at_us);"
        "CREATE TABLE submissions(id " +
        id + ", at_us " + big + " NOT NULL, week TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score " + big +
        " NOT NULL);"
        "CREATE TABLE held(id " +
        id + ", week TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score " + big + " NOT NULL, at_us " + big +
        " NOT NULL, UNIQUE(week, name));"
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO meta(key, value) VALUES('schema_version', '2');");
    std::mt19937 draw(2);
    db->begin();
    // 1300 names are more than the 1000 rows asked for below, so the all-time board has to be cut
    // and not just copied.
    for (int n = 0; n < 1300; ++n) {
      const std::string name = "p" + std::to_string(n);
      db->exec("INSERT INTO players(name, uid, registered_us, seen_us, temporary, released) VALUES(?, ?, 1, 2, 0, 0)",
               {name, "device-" + std::to_string(n)});
      long long best = 0, best_at = 0;
      for (std::size_t w = 0; w < weeks.size(); ++w) {
        // The divisor is 1, 41 and 81 for the three weeks: all 1300 names play in the first, 32 in
        // the second and 17 in the third.
        if (n % (w * 40 + 1) != 0) continue;  // fewer players in the later weeks
        const long long score = 1 + draw() % 50, at = draw() % 300;
        db->exec("INSERT INTO weekly(week, name, score, at_us) VALUES(?, ?, ?, ?)", {weeks[w], name, score, at});
        db->exec("INSERT INTO submissions(at_us, week, name, uid, score) VALUES(?, ?, ?, 'device', ?)",
                 {at, weeks[w], name, score});
        // Strictly greater, so the first week in which the best was reached keeps its moment.
        // Scores start at 1, and since each name plays in the first week, each has a best to
        // store.
        if (score > best) {
          best = score;
          best_at = at;
        }
      }
      db->exec("INSERT INTO alltime(name, score, at_us) VALUES(?, ?, ?)", {name, best, best_at});
    }
    db->exec("INSERT INTO held(week, name, uid, score, at_us) VALUES('2027-01-08', 'p7', 'device-7', 900, 5)");
    db->commit();
    // Adds the weeks in order and then the all-time board to one list. The list made after the
    // upgrade is built in the same order, so a single comparison covers them all.
    auto add = [&](const board::Result& r) {
      for (const auto& row : r.rows) boards_before.emplace_back(row[0].value_or(""), std::atoll(row[1]->c_str()));
    };
    for (const auto& week : weeks)
      add(db->exec("SELECT name, score FROM weekly WHERE week = ? ORDER BY score DESC, at_us, name LIMIT 1000",
                   {week}));
    add(db->exec("SELECT name, score FROM alltime ORDER BY score DESC, at_us, name LIMIT 1000"));
    // The window function numbers the rows within each week by the board's own order, and the
    // first of each is the winner.
    for (const auto& row : db->exec("SELECT name, score FROM (SELECT week, name, score, ROW_NUMBER() OVER (PARTITION "
                                    "BY week ORDER BY score DESC, at_us, name) AS place FROM weekly) AS ranked WHERE "
                                    "place = 1 ORDER BY week")
                               .rows)
      winners_before.emplace_back(row[0].value_or(""), std::atoll(row[1]->c_str()));
    for (const char* table : {"players", "weekly", "alltime", "submissions", "held"})
      counts_before.emplace_back(
          table, std::atoll(db->exec(std::string("SELECT COUNT(*) FROM ") + table).rows.at(0)[0]->c_str()));
  }
  // Opening the store carries out the upgrade. The block above has ended by now, so the connection
  // that wrote the old tables is closed.
  board::BoardStore store(database_, 1, "normal");
  Ranked boards_after;
  for (const auto& week : weeks)
    for (const auto& row : ranked(store.weekly(week, board::BoardStore::kTopRows))) boards_after.push_back(row);
  for (const auto& row : ranked(store.alltime(board::BoardStore::kTopRows))) boards_after.push_back(row);
  EXPECT_EQ(boards_after, boards_before);
  EXPECT_EQ(ranked(store.winners("2027-01-15", 10)), winners_before);
  for (const auto& [table, count] : counts_before) {
    // Looked up by table name, so the store may report its tables in any order and may count
    // further ones.
    const auto counts = store.counts();
    const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == table; });
    ASSERT_NE(it, counts.end()) << table;
    EXPECT_EQ(it->second, count) << table;
  }
  const auto held = store.held();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].score, 900);
  board::Passing passed;
  // The device that registered the name is still its owner after the upgrade. The second call, for
  // another device, comes 1 microsecond after the stored last sign of life, far short of the
  // silence it passes, and is refused.
  EXPECT_EQ(store.own(
                "p3", "device-3", false, 3, 1'000'000, [] { return true; }, passed),
            board::Ownership::Owner);
  EXPECT_EQ(store.own(
                "p3", "device-4", false, 3, 1'000'000, [] { return true; }, passed),
            board::Ownership::Taken);
  // The upgraded boards go on ranking: a better score moves its player up,
  // an approved one joins.
  EXPECT_TRUE(store.submit("2027-01-01", "p5", "device-5", 51, 9));
  // The drawn scores stop at 50, so 51 has to lead.
  EXPECT_EQ(store.weekly("2027-01-01", 1).at(0).name, "p5");
  // The held 900 came through the upgrade as a row that can still be approved, and it then leads
  // both its week and the all-time board.
  EXPECT_TRUE(store.approve(held[0].id));
  EXPECT_EQ(store.weekly("2027-01-08", 1).at(0).name, "p7");
  EXPECT_EQ(store.alltime(1).at(0).name, "p7");
}

// Every wait of a connection has its limit: for the headers (an idle or
// trickling client), for the rest of a request, and between requests on a
// kept-alive connection.
TEST_P(Board, AConnectionIsClosedWhenItsHeadersOrBodyComeTooSlowlyOrItIdles) {
  if (GetParam() == "postgres") GTEST_SKIP() << "the connection's limits do not touch the database";
  // Plain HTTP here, so the test can write the bytes of a request itself. The limits lie far
  // enough apart to tell from the time which of them closed a connection.
  start({"limits.header_ms=400", "limits.timeout_ms=1500"}, false);
  struct Case {
    const char* what;
    std::string sent;  // at once
    bool trickle;      // then a byte every 50 ms, never the whole request
    int at_least_ms, below_ms;
  };
  // Announces a body of 100 bytes. The loop below sends at most 80, so the request can never
  // become complete and only the limit can end it.
  const std::string form_head =
      "POST /android/weekly.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n";
  const std::vector<Case> cases = {
      {"idle from the start", "", false, 300, 1000},
      {"trickling headers", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", true, 300, 1000},
      {"trickling body", form_head, true, 1300, 2500},
      {"idle after an answer", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, 300, 1000},
  };
  for (const auto& c : cases) {
    const int fd = loopback_connection(port());
    ASSERT_GE(fd, 0) << c.what;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
    const auto t0 = std::chrono::steady_clock::now();
    bool closed = false;
    std::string answer;
    for (int i = 0; i < 80 && !closed; ++i) {
      if (c.trickle) ::send(fd, "x", 1, MSG_NOSIGNAL);
      pollfd p{fd, POLLIN, 0};
      // The wait of 50 ms sets the pace of the trickle and bounds the loop: 80 rounds are about 4
      // seconds, longer than any limit under test.
      if (::poll(&p, 1, 50) != 1) continue;
      char buf[512];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
      // End of file and a reset both count as closed. Bytes of an answer do not, so the loop goes
      // on after a reply until the connection itself ends.
      closed = n <= 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    close(fd);
    EXPECT_TRUE(closed) << c.what;
    // The trickling cases show that a limit covers the whole wait: if each byte started it anew, a
    // client sending every 50 ms would never be cut off at 400 ms.
    EXPECT_GE(ms.count(), c.at_least_ms) << c.what;
    EXPECT_LT(ms.count(), c.below_ms) << c.what;
    // Made into a string because comparing two char pointers would compare addresses. This case
    // must have had its answer before the idle limit closed it.
    if (c.what == std::string("idle after an answer")) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    }
  }
  // Those closed, the service still answers.
  EXPECT_EQ(raw_answer("GET", "/healthz", "").status, 200);
}

// Runs every Board test once per storage and ends each test's name with the storage, so one of the
// two can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Storage, Board, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return p.param; });

// A name of printable ASCII is answered without ICU: the answers must be
// ICU's. With a composed Latin letter beside it, the same name goes through
// ICU and must come out as it went in, one script.
TEST(BoardNames, APrintableAsciiNameIsItsOwnComposedFormAndOneScript) {
  // Covers the printable range from space to tilde, with each character set between letters and a
  // digit.
  for (char ch = 0x20; ch <= 0x7E; ++ch) {
    const std::string ascii = std::string("Jo") + ch + "9";
    const std::string through_icu = ascii + "\xC3\xA9";  // e with acute, U+00E9
    EXPECT_EQ(board::composed(ascii), ascii);
    EXPECT_EQ(board::composed(through_icu), through_icu) << ascii;
    EXPECT_FALSE(board::mixed_scripts(ascii)) << ascii;
    EXPECT_FALSE(board::mixed_scripts(through_icu)) << ascii;
  }
  // Not ASCII: still ICU's work, and its answers.
  EXPECT_EQ(board::composed("Jo\x65\xCC\x81"), "Jo\xC3\xA9");
  EXPECT_TRUE(board::mixed_scripts("P\xD0\xB0ypal"));
}

// Fixes how a moment maps to the name of its week: the next Friday, and on a Friday itself the one
// seven days later, since the new week has then begun.
TEST(BoardWeek, AWeekEndsAtMidnightBeforeFridayUtc) {
  struct Case {
    const char* utc;
    const char* week;
  } cases[] = {
      {"2026-12-24T23:59:59Z", "2026-12-25"},  // a Thursday: tomorrow
      {"2026-12-25T00:00:00Z", "2027-01-01"},  // a Friday: a week on
      {"2026-12-26T12:00:00Z", "2027-01-01"},  // a Saturday: six days on
      {"2026-12-31T23:00:00Z", "2027-01-01"},  // midnight in Berlin, not yet in UTC
  };
  for (const auto& c : cases) {
    board::ServiceClock clock;
    // The service's clock takes a starting moment and goes on from there, so the week is read
    // right after it is set.
    ASSERT_TRUE(clock.set_start(c.utc));
    EXPECT_EQ(board::week_of(clock.now_us()), c.week) << c.utc;
  }
  board::ServiceClock bad;
  EXPECT_FALSE(bad.set_start("tomorrow"));
  board::BoardSettings s;
  std::string why;
  EXPECT_TRUE(board::apply_setting("time_zone=UTC", s, why)) << why;
  // UTC is accepted above as a setting with no other choice; both another real zone and a path in
  // place of one are refused.
  for (const char* zone : {"time_zone=Europe/London", "time_zone=../../etc/passwd"})
    EXPECT_FALSE(board::apply_setting(zone, s, why)) << zone;
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// Starts from a database with one table and no version, opens it, checks the names and the
// version, then writes a higher version and expects the store to refuse it.
TEST(BoardSchema, AnOlderDatabaseIsBroughtUpToDateAndANewerOneRefused) {
  char tmpl[] = "/tmp/pubfruit-board-schema-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/v1.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The first schema's names, before devices were remembered.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE players(name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us INTEGER NOT "
                         "NULL); INSERT INTO players VALUES('Jo', 'device-1', 5)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    board::BoardStore store(path, 1, "normal");
    board::Passing passed;
    auto own = [&](const char* uid) {
      // The time given is 10 and the silence needed 1000, so no name can pass by silence here and
      // the answer depends on the device alone.
      return store.own(
          "Jo", uid, false, 10, 1000, [] { return true; }, passed);
    };
    EXPECT_EQ(own("device-1"), board::Ownership::Owner);
    EXPECT_EQ(own("device-2"), board::Ownership::Taken);
    // The silence that lets a name pass counts from the upgrade, not from the name's registration.
    const long long now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Now with the real time and a day of silence, in microseconds. Counted from the stored 5, the
    // name would have been silent for decades and would pass; Taken shows that the upgrade started
    // the count afresh.
    EXPECT_EQ(store.own(
                  "Jo", "device-2", false, now, 86'400'000'000LL, [] { return true; }, passed),
              board::Ownership::Taken);
  }
  sqlite3_stmt* st = nullptr;
  // Read over the plain connection opened at the start, so the version is what lies in the file
  // and not what the store reports.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'schema_version'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            std::to_string(board::BoardStore::kSchemaVersion));
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '99'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  try {
    board::BoardStore newer(path, 1, "normal");
    // Reached only if the constructor did not throw, which would mean that old code works on
    // tables it does not know.
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const board::DbError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  fs::remove_all(tmpl);
}

// The journal is copied back into the database file beside the writer; a
// writer that never stops still sees it start again from its beginning, and
// every score is in the file once the service closes.
TEST(BoardSchema, TheJournalStaysBoundedUnderWritesThatNeverPause) {
  char tmpl[] = "/tmp/pubfruit-board-journal-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/board.db";
  // 30000 scores in batches of 20 make 1500 commits with no pause. In the names, 7919 shares no
  // factor with 30000, so multiplying and taking the remainder visits each number once, in
  // scattered order, and no name repeats.
  constexpr int kScores = 30'000;
  std::uintmax_t longest = 0;
  {
    board::BoardStore store(path, 1, "normal");
    for (int n = 0; n < kScores;) {
      ASSERT_TRUE(store.begin_batch());
      for (int k = 0; k < 20; ++k, ++n)
        store.submit("2027-01-01", "p" + std::to_string(n * 7919 % kScores), "device", n % 280 + 1, n);
      ASSERT_TRUE(store.end_batch());
      std::error_code ec;
      // Measured after every commit, so a short peak is not missed. If the file could not be
      // measured, file_size would return the largest value there is, and the bound below would
      // fail.
      longest = std::max(longest, fs::file_size(path + "-wal", ec));
    }
  }
  // Without a restart the journal passes 300 MB here.
  EXPECT_LT(longest, 128u << 20) << "the journal grew to " << longest << " bytes";
  // SQLite removes this file when the last connection closes in good order, so its absence shows
  // that everything was copied back into the database.
  EXPECT_FALSE(fs::exists(path + "-wal"));
  board::BoardStore reopened(path, 1, "normal", false);
  EXPECT_EQ(reopened.submissions(), kScores);
  fs::remove_all(tmpl);
}

// The service in this process, on a database of its own.
struct InProcessService {
  // Builds the store and then the service on top of it, with no process, sockets or threads
  // between the test and handle(). The settings and the clock are members, so they outlive the
  // service that is given them.
  InProcessService() {
    char tmpl[] = "/tmp/pubfruit-board-cache-XXXXXX";
    dir = ::mkdtemp(tmpl);
    settings.limits.cache_ms = 600'000;  // long enough that only a change forgets a board
    store = std::make_unique<board::BoardStore>(dir + "/board.db", 1, "normal");
    service = std::make_unique<board::Service>(*store, settings, clock);
  }
  // The service goes before the store it was built on, and both before their files are deleted.
  ~InProcessService() {
    service.reset();
    store.reset();
    fs::remove_all(dir);
  }
  // Makes the request that the game's client would have sent: names as they are, values escaped,
  // joined by &. The peer and the client address are the same, as with a connection that came
  // through no proxy.
  static board::Request form(const FormFields& fields) {
    board::Request r;
    r.method = "POST";
    r.target = std::string(online::kWeeklyPath);
    r.content_type = "application/x-www-form-urlencoded";
    for (const auto& [k, v] : fields) r.body += (r.body.empty() ? "" : "&") + k + "=" + online::url_escape(v);
    r.client = r.peer = "127.0.0.1";
    return r;
  }
  std::string dir;
  board::BoardSettings settings;
  board::ServiceClock clock;
  std::unique_ptr<board::BoardStore> store;
  std::unique_ptr<board::Service> service;
};

// The workers put what waits in one transaction; a batch of fetches alone
// must leave the board it made for the fetches after it, and one that
// recorded a score must not.
TEST(BoardCache, ABatchForgetsTheBoardOnlyWhenItRecordedAScore) {
  for (const bool scores : {false, true}) {
    SCOPED_TRACE(scores ? "a batch with a score" : "a batch of fetches");
    InProcessService s;
    const auto fetch = InProcessService::form(online::board_fetch_fields(kGame, "Jo"));
    // Puts a score on the board beforehand, so that the fetch inside the batch has a name to show.
    ASSERT_EQ(s.service->handle(InProcessService::form(online::submit_score_fields(kGame, "Ann", 40))).status, 200);
    ASSERT_TRUE(s.service->begin_batch());
    // This fetch makes the board and leaves it for later ones. Whether it may be used after the
    // batch is what the two rounds tell apart.
    EXPECT_NE(s.service->handle(fetch).body.find("Ann"), std::string::npos);
    if (scores) {
      EXPECT_EQ(s.service->handle(InProcessService::form(online::submit_score_fields(kGame, "Bea", 90))).body,
                online::kScoreRecorded);
    }
    ASSERT_TRUE(s.service->end_batch());
    const auto hit = s.service->cached_reply(fetch);
    // A hit is expected after fetches alone and none after a score, since the kept board would
    // then lack Bea.
    EXPECT_EQ(hit.has_value(), !scores);
    // On a miss the board is made again through handle(), so the final check runs in both rounds
    // and Bea has to show exactly when her score was sent.
    const std::string board = hit ? *hit->shared_body : s.service->handle(fetch).body;
    EXPECT_EQ(board.find("Bea") != std::string::npos, scores) << board;
  }
}

// Each thread keeps its own copy of the cached boards: a board made again
// on one thread is the one every other thread answers next.
TEST(BoardCache, ABoardMadeAgainOnOneThreadIsTheOneAnotherThreadSends) {
  InProcessService s;
  const auto fetch = InProcessService::form(online::board_fetch_fields(kGame, "Jo"));
  // One other thread, the same each time, as a connection's thread is.
  std::mutex mutex;
  std::condition_variable changed;
  // Two counters pass the turn back and forth: the main thread raises asked and waits until
  // answered has caught up, so just one of the threads works at a time.
  int asked = 0, answered = 0;
  std::string board;
  std::thread other([&] {
    std::unique_lock lock(mutex);
    // Answers exactly three questions. The number must match the calls of other_thread() below:
    // one call too few and the join waits forever, one too many and the call does.
    for (int done = 0; done < 3; ++done) {
      changed.wait(lock, [&] { return asked > answered; });
      const auto hit = s.service->cached_reply(fetch);
      // An empty text stands for a miss, as a board that was found is never empty here.
      board = hit ? *hit->shared_body : "";
      ++answered;
      changed.notify_all();
    }
  });
  // Asks the other thread once and returns its answer. The wait gives up the mutex, which the
  // other thread needs in order to reply.
  const auto other_thread = [&] {
    std::unique_lock lock(mutex);
    ++asked;
    changed.notify_all();
    changed.wait(lock, [&] { return answered == asked; });
    return board;
  };
  // The store looks for commits at most once a millisecond: a board made
  // sooner after one would be kept under the version before it.
  const auto made_again = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return s.service->handle(fetch).body;
  };
  EXPECT_EQ(s.service->handle(InProcessService::form(online::submit_score_fields(kGame, "Ann", 40))).status, 200);
  EXPECT_NE(made_again().find("Ann"), std::string::npos);
  EXPECT_NE(other_thread().find("Ann"), std::string::npos);
  EXPECT_EQ(s.service->handle(InProcessService::form(online::submit_score_fields(kGame, "Bea", 90))).status, 200);
  EXPECT_EQ(other_thread(), "");  // forgotten: the workers make it again
  EXPECT_NE(made_again().find("Bea"), std::string::npos);
  // The second thread held the old board from its first question and was told of nothing since, so
  // seeing Bea shows that its own copy is checked and replaced.
  EXPECT_NE(other_thread().find("Bea"), std::string::npos);
  other.join();
}

// Requests counted on several threads add up on the page.
TEST(BoardMetrics, RequestsCountedOnSeveralThreadsAddUp) {
  board::Metrics m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&m, t] {
      // Odd steps go to weekly, 500 a thread and 2000 in all. The even ones make 2000 for alltime,
      // of which the very first on thread 0 is the one 503, leaving 1999.
      for (int i = 0; i < 1000; ++i) m.request(i % 2 ? "weekly" : "alltime", t == 0 && i == 0 ? 503 : 200);
    });
  // The page is read after all threads have ended, so the sums are final.
  for (auto& t : threads) t.join();
  const std::string page = m.text();
  EXPECT_NE(page.find("pubfruit_board_requests_total{route=\"weekly\",status=\"200\"} 2000\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("pubfruit_board_requests_total{route=\"alltime\",status=\"200\"} 1999\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("pubfruit_board_requests_total{route=\"alltime\",status=\"503\"} 1\n"), std::string::npos)
      << page;
}

// Keeps the help text in step with the settings: a key added to the table without a line in the
// help fails here.
TEST(BoardSettings, HelpNamesEverySetting) {
  std::string help;
  if (FILE* p = popen((shell_quoted(PUBFRUIT_BOARD) + " --help").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) help += buf;
    pclose(p);
  }
  // The spaces around the key make it match as a whole word, so a longer key that begins the same
  // way cannot stand in for it.
  for (const auto& key : board::setting_keys()) EXPECT_NE(help.find("  " + key + " "), std::string::npos) << key;
}

// First reads the list of proxies, with a blank after the comma and an IPv6 address, then checks
// whom each pair of peer and header stands for.
TEST(BoardSettings, OnlyATrustedProxyNamesTheClientThatTheLimitsCount) {
  board::BoardSettings s;
  std::string why;
  ASSERT_TRUE(board::apply_setting("trusted_proxies=127.0.0.1, ::1", s, why)) << why;
  EXPECT_EQ(s.trusted_proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // One entry that is not an address refuses the whole setting, and the message names it. The
  // cases below still use the list read before.
  EXPECT_FALSE(board::apply_setting("trusted_proxies=127.0.0.1,evil.example", s, why));
  EXPECT_NE(why.find("trusted_proxies"), std::string::npos) << why;

  struct Case {
    const char* peer;
    const char* forwarded_for;
    const char* client;
  } cases[] = {
      {"127.0.0.1", "203.0.113.7", "203.0.113.7"},           // the balancer's word
      {"127.0.0.1", "1.2.3.4, 203.0.113.7", "203.0.113.7"},  // only the entry it added
      {"::1", "2001:db8::5", "2001:db8::5"},
      {"198.51.100.9", "203.0.113.7", "198.51.100.9"},  // anyone else speaks for itself
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4, not an address", "127.0.0.1"},
  };
  // The header counts only if the peer is in the list, and then only its last entry. If that entry
  // is missing or no address, the peer itself is the client.
  for (const Case& c : cases)
    EXPECT_EQ(board::client_address(c.peer, c.forwarded_for, s.trusted_proxies), c.client)
        << c.peer << " / " << c.forwarded_for;
}

// Loads a good file, puts single settings over it, then tries a row of mistakes. Each must be
// refused with a message that holds the name of what was wrong.
TEST(BoardSettings, AFileWithOverridesAndEveryMistakeNamed) {
  char tmpl[] = "/tmp/pubfruit-board-settings-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // Returns the full path of the file. The temporary stream has closed it by then, so it can be
  // read straight away.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  board::BoardSettings s;
  std::string why;
  ASSERT_TRUE(board::load_settings(
      write(
          "good.json",
          R"({"port": 9000, "database": "x.db", "limits": {"body_bytes": 2048}, "tls": {"cert": "c.pem", "key": "k.pem"}})"),
      s, why))
      << why;
  EXPECT_EQ(s.port, 9000);
  EXPECT_EQ(s.limits.body_bytes, 2048u);
  EXPECT_EQ(s.tls_cert, "c.pem");
  ASSERT_TRUE(board::apply_setting("limits.rate_per_second=0", s, why)) << why;
  EXPECT_EQ(s.limits.rate_per_second, 0.0);
  ASSERT_TRUE(board::apply_setting("address=0.0.0.0", s, why));
  // The address covers every interface, which passes here because the file gave a certificate and
  // a key. The plain settings at the end show the same address refused without them.
  EXPECT_TRUE(board::check_settings(s, why)) << why;

  struct Bad {
    std::string file_text;  // empty: the assignment below
    std::string assignment;
    std::string names;
  } bad[] = {
      {R"({"prot": 9000})", "", "prot"},
      {R"({"limits": {"body_bytes": -1}})", "", "limits.body_bytes"},
      {R"({"port": "ninety"})", "", "port"},
      {"[1, 2]", "", "not a JSON object"},
      {"", "port=70000", "port"},
      {"", "port=8.5", "port"},
      {"", "limits.connections=1e3x", "limits.connections"},
      {"", "limits.connections=12.5", "limits.connections"},
      {"", "limits.board_rows=1001", "must be 1 to 1000"},
      {"", "sqlite.synchronous=sometimes", "sqlite.synchronous"},
      {"", "colour=blue", "colour"},
      {"", "threads", "KEY=VALUE"},
  };
  for (const auto& b : bad) {
    // A copy of the good settings for each mistake, so the check of the port below can tell
    // whether a refused value still left a mark, and one case cannot influence the next.
    board::BoardSettings t = s;
    why.clear();
    // A case with file text goes through the loader, and the others are single assignments, so
    // both ways in are held to the same rule.
    const bool ok = b.file_text.empty() ? board::apply_setting(b.assignment, t, why)
                                        : board::load_settings(write("bad.json", b.file_text), t, why);
    EXPECT_FALSE(ok) << b.names;
    EXPECT_NE(why.find(b.names), std::string::npos) << why;
    EXPECT_EQ(t.port, 9000) << "a bad setting changes nothing: " << b.names;
  }
  // Plain HTTP only on loopback; a certificate needs its key.
  board::BoardSettings plain;
  plain.database = "x.db";
  plain.address = "0.0.0.0";
  EXPECT_FALSE(board::check_settings(plain, why));
  plain.address = "127.0.0.1";
  plain.tls_cert = "c.pem";
  // A certificate alone is refused even on loopback, where plain HTTP would have been allowed:
  // half a TLS setting is taken as a mistake and not ignored.
  EXPECT_FALSE(board::check_settings(plain, why));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pf
