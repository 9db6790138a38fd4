#include "apps/board/board_server.h"

#include <openssl/ssl.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apps/board/board_gate.h"
#include "apps/board/board_limits.h"

namespace pf::board {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Files the process needs beside its connections: the listening socket,
// the database, the site's files, standard streams.
constexpr int kSpareFiles = 64;

// Connections taken at once when several are waiting.
constexpr int kAcceptBurst = 256;

// Errors of one kind logged at most once a second, with how many came
// between: an outage shows as a line a second with a count, not a line per
// request.
class OutageLog {
public:
  void error(const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    long long quiet = 0;
    {
      std::lock_guard lock(mutex_);
      if (now - last_ < std::chrono::seconds(1)) {
        ++quiet_;
        return;
      }
      last_ = now;
      quiet = quiet_;
      quiet_ = 0;
    }
    log_line("error: " + what + (quiet ? " (and " + std::to_string(quiet) + " more since the last line)" : ""));
  }

private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_{};
  long long quiet_ = 0;
};

bool trusted(const BoardSettings& s, const std::string& peer) {
  return std::find(s.trusted_proxies.begin(), s.trusted_proxies.end(), peer) != s.trusted_proxies.end();
}

// The time each connection's current wait must end by, kept as a plain
// number: one timer per thread looks over its connections a few times a
// second and closes those past theirs, instead of a timer armed and
// cancelled on every read and write.
class Deadlines {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr long long kNone = std::numeric_limits<long long>::max();
  struct Entry {
    std::atomic<long long> due_ns{kNone};
    std::function<void()> expire;  // closes the connection if it is still past due
  };
  using Handle = std::list<Entry>::iterator;

  static long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }

  // Looks often enough that a time-out comes at most a twentieth late.
  void start(net::io_context& ioc, long shortest_ms) {
    tick_ = std::chrono::milliseconds(std::clamp(shortest_ms / 20, 5L, 250L));
    timer_.emplace(ioc);
    arm();
  }
  // Before the thread's context goes: its connections may still leave later.
  void stop() { timer_.reset(); }

  Handle add(std::function<void()> expire) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back();
    entries_.back().expire = std::move(expire);
    return std::prev(entries_.end());
  }
  void remove(Handle h) {
    std::lock_guard lock(mutex_);
    entries_.erase(h);
  }

private:
  void arm() {
    timer_->expires_after(tick_);
    timer_->async_wait([this](beast::error_code ec) {
      if (ec || !timer_) return;
      sweep();
      arm();
    });
  }
  void sweep() {
    const long long now = now_ns();
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      for (const auto& e : entries_)
        if (e.due_ns.load(std::memory_order_relaxed) <= now) due.push_back(e.expire);
    }
    // Outside the lock: a connection closed here may end, and leave the list.
    for (auto& expire : due) expire();
  }

  std::chrono::milliseconds tick_{100};
  std::optional<net::steady_timer> timer_;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

struct Shared {
  Shared(Service& s, const BoardSettings& b, DbGate& g)
      : service(s),
        settings(b),
        gate(g),
        rate(b.limits.rate_per_second, b.limits.rate_burst),
        shares(b.limits.connections_per_address) {}
  Service& service;
  const BoardSettings& settings;
  DbGate& gate;
  RateLimiter rate;
  ConnectionShares shares;
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  OutageLog database_errors, accept_errors;
  // Every open connection's way to be told the service is stopping.
  std::mutex sessions_mutex;
  std::list<std::function<void()>> stop_idle;
  // One per thread, beside its context.
  std::vector<std::unique_ptr<Deadlines>> deadlines;
};

// The path of a target without its query, for the log: queries and bodies
// stay out of it.
std::string log_path(std::string_view target) {
  std::string p(target.substr(0, target.find('?')));
  if (p.size() > 200) p = p.substr(0, 200) + "...";
  for (char& ch : p)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return p;
}

// Every X-Forwarded-For line joined, as one list: a proxy adds its entry
// as a line of its own after the client's.
std::string forwarded_for(const http::request<http::string_body>& req) {
  std::string all;
  for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it)
    all += (all.empty() ? "" : ",") + std::string(it->value());
  return all;
}

bool accepts_gzip(std::string_view accept_encoding) {
  // "gzip" listed, not refused with q=0.
  const auto at = accept_encoding.find("gzip");
  if (at == std::string_view::npos) return false;
  const auto next = accept_encoding.find(',', at);
  const auto part = accept_encoding.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
  const auto q = part.find("q=");
  return q == std::string_view::npos || std::atof(std::string(part.substr(q + 2)).c_str()) > 0;
}

template <class Derived>
class Session {
public:
  Session(Shared& shared, Deadlines& deadlines, std::string peer, bool counted)
      : shared_(shared), deadlines_(deadlines), peer_(std::move(peer)), counted_(counted) {
    ++shared_.connections;
    ++shared_.service.metrics().open_connections;
  }
  ~Session() {
    --shared_.connections;
    --shared_.service.metrics().open_connections;
    if (counted_) shared_.shares.give_back(peer_);
    if (registered_) deadlines_.remove(watch_);
    std::lock_guard lock(shared_.sessions_mutex);
    if (registered_) shared_.stop_idle.erase(entry_);
  }

protected:
  Derived& derived() { return static_cast<Derived&>(*this); }

  // On the connection's own thread, before its first wait: its time limits
  // are watched, and a stopping service closes it while it waits for a
  // request.
  void register_for_stop() {
    std::weak_ptr<Derived> weak = derived().shared_from_this();
    auto ex = derived().stream().get_executor();
    watch_ = deadlines_.add([weak] {
      if (auto self = weak.lock()) self->expire();
    });
    std::lock_guard lock(shared_.sessions_mutex);
    entry_ = shared_.stop_idle.insert(shared_.stop_idle.end(), [weak, ex] {
      net::post(ex, [weak] {
        if (auto self = weak.lock(); self && !self->busy_) self->close_now();
      });
    });
    registered_ = true;
  }

  void do_read() {
    if (shared_.stopping) return derived().do_close();
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(shared_.settings.limits.body_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_.settings.limits.header_bytes));
    // The headers must come soon: an idle or trickling client gives its
    // connection back to the others.
    due_in(shared_.settings.limits.header_ms);
    http::async_read_header(derived().stream(), buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_header, derived().shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec) return on_read(ec, 0);
    busy_ = true;
    // A short body usually came with the headers: it is read from what is
    // here, without waiting on the socket again.
    while (!parser_->is_done() && buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) ec = {};
      if (ec || used == 0) break;
    }
    if (ec || parser_->is_done()) return on_read(ec, 0);
    // The rest of the request within the whole time-out.
    due_in(shared_.settings.limits.timeout_ms);
    http::async_read(derived().stream(), buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, derived().shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return derived().do_close();
    busy_ = true;
    // The database's work has time limits of its own.
    due_in(-1);
    started_ = std::chrono::steady_clock::now();
    if (ec == http::error::body_limit) return refuse(413, "the request body is too long\n");
    if (ec == http::error::header_limit) return refuse(431, "the request headers are too long\n");
    if (ec) return refuse(400, "malformed request\n");

    auto& req = parser_->get();
    client_ = client_address(peer_, forwarded_for(req), shared_.settings.trusted_proxies);
    method_ = std::string(req.method_string());
    // The path is kept for the log line alone.
    if (shared_.settings.log_requests) target_ = std::string(req.target());
    keep_alive_ = req.keep_alive();
    if (!shared_.rate.allow(client_)) {
      shared_.service.metrics().refusal("rate");
      return send(Reply{429, "too many requests\n"});
    }
    Request r;
    r.method = method_;
    r.target = req.target();
    r.content_type = req[http::field::content_type];
    r.body = std::move(req.body());
    r.client = client_;
    r.peer = peer_;
    r.gzip_ok = accepts_gzip(req[http::field::accept_encoding]);
    r.forwarded = req.count("X-Forwarded-For") > 0 || req.count(http::field::forwarded) > 0;
    r.if_none_match = req[http::field::if_none_match];
    if (!shared_.service.needs_database(r)) return send(answer(r));
    if (auto refused = shared_.service.prepare(r)) return send(std::move(*refused));
    if (auto hit = shared_.service.cached_reply(r)) return send(std::move(*hit));
    ask_database(std::move(r));
  }

  Reply answer(const Request& r) {
    try {
      return shared_.service.handle(r);
    } catch (const DbError& e) {
      shared_.database_errors.error(e.what());
      return Reply{503, "the service cannot reach its database\n"};
    } catch (const std::exception& e) {
      log_line(std::string("error: ") + e.what());
      return Reply{500, "internal error\n"};
    }
  }

  // The database's work on a worker. Work that has not claimed its answer
  // (see AnswerClaim) when the time limit comes is answered 503 and changes
  // nothing; claimed work is waited for, up to the whole request's time-out,
  // and its real result sent once it is committed.
  enum : int { kWaiting, kClaimed, kAnswered };
  using AnswerState = std::shared_ptr<std::atomic<int>>;

  void ask_database(Request r) {
    auto state = std::make_shared<std::atomic<int>>(kWaiting);
    auto self = derived().shared_from_this();
    auto ex = derived().stream().get_executor();
    const bool queued = shared_.gate.run([self, ex, state, r = std::move(r)]() -> DbGate::Delivery {
      // Already answered 503 while it waited: the client will ask again.
      if (state->load() == kAnswered) return {};
      const auto t0 = std::chrono::steady_clock::now();
      std::shared_ptr<Reply> reply;
      {
        const AnswerClaim claim([&state] {
          int was = kWaiting;
          return state->compare_exchange_strong(was, kClaimed) || was == kClaimed;
        });
        reply = std::make_shared<Reply>(self->answer(r));
      }
      self->shared_.service.metrics().database_seconds(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      return [self, ex, state, reply](bool committed) {
        net::post(ex, [self, state, reply, committed] {
          if (state->exchange(kAnswered) == kAnswered) return;
          self->waiting_.reset();
          if (!committed) self->shared_.database_errors.error("a batch of requests could not be committed");
          self->send(committed ? std::move(*reply) : Reply{503, "the service cannot reach its database\n"});
        });
      };
    });
    if (!queued) return send(database_busy());
    wait_for_database(std::move(state), shared_.settings.limits.database_ms, false);
  }

  // The wait for the database is one of the connection's deadlines; `last`:
  // its work began to record, and has the whole time-out to finish.
  void wait_for_database(AnswerState state, long ms, bool last) {
    waiting_ = std::move(state);
    waited_ms_ = ms;
    waiting_last_ = last;
    due_in(ms);
  }

  void database_due() {
    const AnswerState state = std::move(waiting_);
    waiting_.reset();
    int was = kWaiting;
    if (!waiting_last_ && !state->compare_exchange_strong(was, kAnswered)) {
      if (was != kClaimed) return;
      shared_.gate.overran();
      return wait_for_database(state, shared_.settings.limits.timeout_ms, true);
    }
    if (waiting_last_ && state->exchange(kAnswered) == kAnswered) return;
    shared_.gate.overran();
    shared_.database_errors.error("database work ran past " + std::to_string(waited_ms_) + " ms" +
                                  (waiting_last_ ? " after it began to record" : ""));
    send(database_busy());
  }

  Reply database_busy() {
    shared_.service.metrics().refusal("database");
    shared_.database_errors.error("the database is slow or down: " + shared_.gate.health());
    return Reply{503, "the service's database is slow or down; try again soon\n"};
  }

  void refuse(int status, const char* body) {
    keep_alive_ = false;
    method_ = "-";
    target_ = "-";
    send(Reply{status, body});
  }

  void send(Reply reply) {
    shared_.service.metrics().request(reply.route, reply.status);
    // A client that does not take its answer gives its connection back.
    due_in(shared_.settings.limits.timeout_ms);
    const bool keep_alive = keep_alive_ && !shared_.stopping;
    const std::size_t length = reply.shared_body ? reply.shared_body->size() : reply.body.size();
    if (shared_.settings.log_requests) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      char line[64];
      std::snprintf(line, sizeof line, " %d %zu %.2fms", reply.status, length, ms);
      log_line(client_ + " " + method_.substr(0, 16) + " " + log_path(target_) + line);
    }
    // HEAD: the headers GET would send, its length included, and no body.
    const bool head_only = method_ == "HEAD";
    if (reply.shared_body) {
      // A cached board: its headers are made once per board and thread, and
      // both go out without being copied.
      struct Wire {
        std::shared_ptr<const std::string> body, head;
      };
      thread_local Wire last[2];
      Wire& w = last[keep_alive];
      if (w.body != reply.shared_body) {
        std::string head;
        head_of(reply, keep_alive, length, head);
        w = Wire{reply.shared_body, std::make_shared<const std::string>(std::move(head))};
      }
      // Kept until written: the thread's next board may replace them.
      wire_body_ = w.body;
      wire_head_ = w.head;
      return write(*wire_head_, head_only ? std::string_view() : std::string_view(*wire_body_), keep_alive);
    }
    head_of(reply, keep_alive, length, head_);
    body_ = std::move(reply.body);
    write(head_, head_only ? std::string_view() : std::string_view(body_), keep_alive);
  }

  void write(std::string_view head, std::string_view body, bool keep_alive) {
    // Not a pair of buffers: once the head is written, a pair would lead
    // with an empty one, which the TLS stream writes as nothing, and the
    // write would end there, without the body.
    const auto out = beast::buffers_cat(net::buffer(head.data(), head.size()), net::buffer(body.data(), body.size()));
    net::async_write(derived().stream(), out,
                     beast::bind_front_handler(&Session::on_write, derived().shared_from_this(), keep_alive));
  }

  // An answer's status line and headers, into `out`.
  void head_of(const Reply& reply, bool keep_alive, std::size_t length, std::string& out) const {
    out.clear();
    const auto field = [&out](std::string_view name, std::string_view value) {
      out.append(name).append(": ").append(value).append("\r\n");
    };
    char number[24];
    std::snprintf(number, sizeof number, "%d ", reply.status);
    out.append("HTTP/1.1 ").append(number).append(http::obsolete_reason(static_cast<http::status>(reply.status)));
    out.append("\r\n");
    field("Server", "pubfruit-board");
    field("Content-Type", reply.content_type);
    // Site files are kept by the browser and checked by their tag; every
    // answer of the service itself is fresh each time.
    if (reply.etag.empty()) {
      field("Cache-Control", "no-store");
    } else {
      field("Cache-Control", "no-cache");
      field("ETag", reply.etag);
    }
    field("X-Content-Type-Options", "nosniff");
    if (reply.status == 429 || reply.status == 503) field("Retry-After", "1");
    if (!reply.allow.empty()) field("Allow", reply.allow);
    if (!reply.content_encoding.empty()) field("Content-Encoding", reply.content_encoding);
    if (reply.route == "site") field("Vary", "Accept-Encoding");
    if (!shared_.settings.allow_origin.empty()) field("Access-Control-Allow-Origin", shared_.settings.allow_origin);
    if (!keep_alive) field("Connection", "close");
    std::snprintf(number, sizeof number, "%zu", length);
    field("Content-Length", number);
    out.append("\r\n");
  }

  void on_write(bool keep_alive, beast::error_code ec, std::size_t) {
    if (ec) return derived().do_close();
    body_ = std::string();
    wire_body_.reset();
    wire_head_.reset();
    if (!keep_alive) return derived().do_close();
    do_read();
  }

  void close_now() {
    beast::error_code ec;
    beast::get_lowest_layer(derived().stream()).close(ec);
  }

  // The current wait ends within `ms`; a negative `ms` lifts the limit.
  void due_in(long ms) {
    watch_->due_ns.store(ms < 0 ? Deadlines::kNone : Deadlines::now_ns() + ms * 1'000'000LL, std::memory_order_relaxed);
  }
  // Past due: a wait for the database gets its answer for that; any other
  // wait ends with the connection closed.
  void expire() {
    if (watch_->due_ns.load(std::memory_order_relaxed) > Deadlines::now_ns()) return;
    due_in(-1);
    if (waiting_) return database_due();
    close_now();
  }

  Shared& shared_;
  Deadlines& deadlines_;
  Deadlines::Handle watch_;
  std::string peer_, client_ = "-", method_ = "-", target_ = "-";
  bool counted_ = false, keep_alive_ = false, busy_ = false, registered_ = false;
  std::list<std::function<void()>>::iterator entry_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_, body_;  // an answer of its own, kept until written
  std::shared_ptr<const std::string> wire_body_, wire_head_;
  AnswerState waiting_;  // the database's answer, while it is waited for
  long waited_ms_ = 0;
  bool waiting_last_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

class PlainSession : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
public:
  PlainSession(tcp::socket&& socket, Shared& shared, Deadlines& deadlines, std::string peer, bool counted)
      : Session(shared, deadlines, std::move(peer), counted), stream_(std::move(socket)) {}
  void run() {
    register_for_stop();
    do_read();
  }
  tcp::socket& stream() { return stream_; }
  void do_close() {
    beast::error_code ec;
    stream_.shutdown(tcp::socket::shutdown_send, ec);
  }

private:
  friend class Session<PlainSession>;
  tcp::socket stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
public:
  TlsSession(tcp::socket&& socket, ssl::context& ctx, Shared& shared, Deadlines& deadlines, std::string peer,
             bool counted)
      : Session(shared, deadlines, std::move(peer), counted), stream_(std::move(socket), ctx) {}
  void run() {
    register_for_stop();
    due_in(shared_.settings.limits.header_ms);
    stream_.async_handshake(ssl::stream_base::server,
                            beast::bind_front_handler(&TlsSession::on_handshake, shared_from_this()));
  }
  beast::ssl_stream<tcp::socket>& stream() { return stream_; }
  void do_close() {
    due_in(2000);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

private:
  friend class Session<TlsSession>;
  void on_handshake(beast::error_code ec) {
    if (ec) return;  // not TLS, or too slow: dropped
    do_read();
  }
  beast::ssl_stream<tcp::socket> stream_;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
  // Accepts on the first context; each connection then lives on one
  // context of `contexts` in turn, a thread of its own, so that no
  // connection needs a strand nor wakes another thread.
  Listener(std::vector<std::unique_ptr<net::io_context>>& contexts, Shared& shared, ssl::context* tls)
      : contexts_(contexts),
        acceptor_(*contexts.front()),
        backoff_(acceptor_.get_executor()),
        shared_(shared),
        tls_(tls) {}
  bool open(const tcp::endpoint& at, std::string& message) {
    beast::error_code ec;
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) acceptor_.non_blocking(true, ec);  // accepts without waiting
    if (ec) {
      message = "cannot listen on " + at.address().to_string() + ":" + std::to_string(at.port()) + ": " + ec.message();
      return false;
    }
    return true;
  }
  tcp::endpoint local() const { return acceptor_.local_endpoint(); }
  void accept() {
    accepting_ = next_++ % contexts_.size();
    acceptor_.async_accept(*contexts_[accepting_], beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }
  // On the acceptor's thread, never beside an accept's handler.
  void close() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->acceptor_.close(ec);
      self->backoff_.cancel();
    });
  }

private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::no_descriptors || ec.value() == ENFILE || ec == net::error::no_buffer_space) {
      // Out of files: wait for some to close instead of spinning.
      shared_.accept_errors.error("cannot accept a connection: " + ec.message());
      backoff_.expires_after(std::chrono::milliseconds(100));
      backoff_.async_wait([self = shared_from_this()](beast::error_code e) {
        if (!e && self->acceptor_.is_open()) self->accept();
      });
      return;
    }
    if (!ec) admit(std::move(socket), accepting_);
    // The rest of a burst is taken now, not one a turn of the loop: the
    // last of a thousand would otherwise wait behind a thousand turns of
    // every busy connection.
    for (int n = 0; n < kAcceptBurst && acceptor_.is_open(); ++n) {
      const std::size_t on = next_ % contexts_.size();
      tcp::socket more = acceptor_.accept(*contexts_[on], ec);
      if (ec) break;  // none waiting, or a failure the next accept meets and handles
      ++next_;
      admit(std::move(more), on);
    }
    if (acceptor_.is_open()) accept();
  }

  void admit(tcp::socket socket, std::size_t on) {
    beast::error_code e2;
    const auto peer = socket.remote_endpoint(e2);
    const std::string remote = e2 ? std::string("?") : peer.address().to_string();
    // A trusted proxy carries everyone's connections; anyone else has a share.
    const bool counted = !trusted(shared_.settings, remote);
    if (shared_.connections.load() >= shared_.settings.limits.connections || shared_.stopping) {
      socket.close(e2);  // full: the client tries again later
      return;
    }
    if (counted && !shared_.shares.take(remote)) {
      shared_.service.metrics().refusal("connections_per_address");
      socket.close(e2);
      return;
    }
    // Each answer goes out as soon as it is written, never held back for an
    // acknowledgement.
    socket.set_option(tcp::no_delay(true), e2);
    // The connection starts on the thread it lives on.
    Deadlines& deadlines = *shared_.deadlines[on];
    auto ex = socket.get_executor();
    if (tls_)
      net::post(ex, [s = std::make_shared<TlsSession>(std::move(socket), *tls_, shared_, deadlines, remote, counted)] {
        s->run();
      });
    else
      net::post(ex, [s = std::make_shared<PlainSession>(std::move(socket), shared_, deadlines, remote, counted)] {
        s->run();
      });
  }

  std::vector<std::unique_ptr<net::io_context>>& contexts_;
  std::size_t next_ = 0, accepting_ = 0;
  tcp::acceptor acceptor_;
  net::steady_timer backoff_;
  Shared& shared_;
  ssl::context* tls_;
};

// Key exchanges with forward secrecy only, on TLS 1.2 and 1.3, and no
// renegotiation a client could start.
bool make_tls(ssl::context& tls, const BoardSettings& settings, std::string& message) {
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  SSL_CTX* ctx = tls.native_handle();
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL");
  beast::error_code ec;
  tls.use_certificate_chain_file(settings.tls_cert, ec);
  if (ec) {
    message = "cannot read the certificate " + settings.tls_cert + ": " + ec.message();
    return false;
  }
  tls.use_private_key_file(settings.tls_key, ssl::context::pem, ec);
  if (ec) {
    message =
        "cannot use the key " + settings.tls_key + " with the certificate " + settings.tls_cert + ": " + ec.message();
    return false;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    message = "the certificate " + settings.tls_cert + " does not match the key " + settings.tls_key;
    return false;
  }
  return true;
}

// Room for every connection the cap allows; the soft limit is raised
// towards the hard one when it is short.
bool enough_files(int connections, std::string& message) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return true;
  const rlim_t need = static_cast<rlim_t>(connections) + kSpareFiles;
  if (lim.rlim_cur >= need) return true;
  if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= need) {
    lim.rlim_cur = need;
    if (setrlimit(RLIMIT_NOFILE, &lim) == 0) return true;
  }
  message = "limits.connections=" + std::to_string(connections) + " needs " + std::to_string(need) +
            " open files, and ulimit -n allows " + std::to_string(lim.rlim_cur) +
            ": lower limits.connections or raise the limit";
  return false;
}

// SIGTERM: no new connections, idle ones closed, requests in flight
// answered within the drain time, then the end.
class Shutdown {
public:
  Shutdown(net::io_context& ioc, Shared& shared, Listener& listener, long drain_ms, std::function<void()> stop_all)
      : shared_(shared),
        listener_(listener),
        drain_ms_(drain_ms),
        stop_all_(std::move(stop_all)),
        signals_(ioc, SIGINT, SIGTERM),
        drain_(ioc),
        watch_(ioc) {
    signals_.async_wait([this](beast::error_code e, int) {
      if (!e) begin();
    });
    check();
  }

private:
  void begin() {
    shared_.stopping = true;
    listener_.close();
    {
      std::lock_guard lock(shared_.sessions_mutex);
      for (auto& stop : shared_.stop_idle) stop();
    }
    drain_.expires_after(std::chrono::milliseconds(drain_ms_));
    drain_.async_wait([this](beast::error_code) { stop_all_(); });
  }

  // The drain timer alone keeps no one waiting once every connection is done.
  void check() {
    watch_.expires_after(std::chrono::milliseconds(50));
    watch_.async_wait([this](beast::error_code e) {
      if (e) return;
      if (shared_.stopping && shared_.connections.load() == 0) {
        drain_.cancel();
        signals_.cancel();
        stop_all_();
        return;
      }
      check();
    });
  }

  Shared& shared_;
  Listener& listener_;
  long drain_ms_;
  std::function<void()> stop_all_;
  net::signal_set signals_;
  net::steady_timer drain_;
  net::steady_timer watch_;
};

// Runs every context, the first on this thread, until all have stopped.
void run_all(std::vector<std::unique_ptr<net::io_context>>& contexts) {
  std::vector<std::thread> pool;
  // The other contexts have nothing to wait for until a connection comes.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep;
  for (auto& c : contexts) keep.push_back(net::make_work_guard(*c));
  for (std::size_t i = 1; i < contexts.size(); ++i) pool.emplace_back([&contexts, i] { contexts[i]->run(); });
  contexts.front()->run();
  for (auto& t : pool) t.join();
}

}  // namespace

int serve(Service& service, const BoardSettings& settings, const std::function<void(const std::string&)>& ready,
          std::string& message) {
  beast::error_code ec;
  const auto address = net::ip::make_address(settings.address == "localhost" ? "127.0.0.1" : settings.address, ec);
  if (ec) {
    message = "address " + settings.address + " is not an IP address";
    return 2;
  }
  if (!enough_files(settings.limits.connections, message)) return 2;
  std::optional<ssl::context> tls;
  if (!settings.tls_cert.empty()) {
    tls.emplace(ssl::context::tls_server);
    if (!make_tls(*tls, settings, message)) return 2;
  }

  std::optional<DbGate::Batch> batch;
  if (service.batches())
    batch = DbGate::Batch{[&service] { return service.begin_batch(); }, [&service] { return service.end_batch(); }};
  DbGate gate(
      service.database_workers(), settings.limits.database_ms, [&service] { return service.probe(); }, batch);
  service.set_health([&gate] { return gate.health(); });
  Shared shared(service, settings, gate);  // outlives the connections the context ends
  const int threads = std::max(1, settings.threads);
  std::vector<std::unique_ptr<net::io_context>> contexts;
  for (int i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<net::io_context>(1));
    shared.deadlines.push_back(std::make_unique<Deadlines>());
    shared.deadlines.back()->start(*contexts.back(), std::min({settings.limits.header_ms, settings.limits.timeout_ms,
                                                               settings.limits.database_ms}));
  }
  net::io_context& ioc = *contexts.front();
  const auto stop_all = [&contexts] {
    for (auto& c : contexts) c->stop();
  };
  auto listener = std::make_shared<Listener>(contexts, shared, tls ? &*tls : nullptr);
  if (!listener->open(tcp::endpoint(address, static_cast<unsigned short>(settings.port)), message)) return 1;
  listener->accept();

  Shutdown shutdown(ioc, shared, *listener, settings.limits.drain_ms, stop_all);

  const auto at = listener->local();
  std::string host = at.address().to_string();
  if (at.address().is_v6()) host = "[" + host + "]";
  ready(std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(at.port()));

  run_all(contexts);
  for (auto& d : shared.deadlines) d->stop();
  if (!gate.stop(std::chrono::milliseconds(settings.limits.drain_ms))) {
    // A worker is stuck in a database that never answered: leave without
    // freeing what it uses.
    log_line("stopped with database work unfinished");
    std::fflush(stderr);
    std::_Exit(0);
  }
  log_line("stopped");
  return 0;
}

}  // namespace pf::board
