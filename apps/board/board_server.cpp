#include "apps/board/board_server.h"

#include <atomic>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pf::board {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// A token bucket per client address.
class RateLimiter {
public:
  RateLimiter(double per_second, double burst) : rate_(per_second), burst_(burst) {}
  bool allow(const std::string& address) {
    if (rate_ <= 0) return true;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100000) forget_full(now);
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& b = it->second;
    b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
    b.at = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

private:
  struct Bucket {
    double tokens, at;
  };
  void forget_full(double now) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.tokens + (now - it->second.at) * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
  }
  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

std::string utc_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

struct Shared {
  Shared(Service& s, const BoardSettings& b)
      : service(s), settings(b), rate(b.limits.rate_per_second, b.limits.rate_burst) {}
  Service& service;
  const BoardSettings& settings;
  RateLimiter rate;
  std::atomic<int> connections{0};
  std::mutex log_mutex;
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

template <class Derived>
class Session {
public:
  Session(Shared& shared, std::string remote) : shared_(shared), remote_(std::move(remote)) { ++shared_.connections; }
  ~Session() { --shared_.connections; }

protected:
  Derived& derived() { return static_cast<Derived&>(*this); }

  void do_read() {
    parser_.emplace();
    parser_->body_limit(shared_.settings.limits.body_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_.settings.limits.header_bytes));
    // The whole request must arrive within the time-out: a client that
    // trickles its bytes is cut off like one that sends nothing.
    beast::get_lowest_layer(derived().stream())
        .expires_after(std::chrono::milliseconds(shared_.settings.limits.timeout_ms));
    http::async_read(derived().stream(), buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, derived().shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return derived().do_close();
    if (ec == http::error::body_limit) return refuse(413, "the request body is too long\n");
    if (ec == http::error::header_limit) return refuse(431, "the request headers are too long\n");
    if (ec) return refuse(400, "malformed request\n");

    started_ = std::chrono::steady_clock::now();
    auto& req = parser_->get();
    Reply reply;
    const std::string client =
        client_address(remote_, std::string(req["X-Forwarded-For"]), shared_.settings.trusted_proxies);
    if (!shared_.rate.allow(client)) {
      reply = Reply{429, "too many requests\n"};
    } else {
      Request r{std::string(req.method_string()), std::string(req.target()),
                std::string(req[http::field::content_type]), std::move(req.body()),
                std::string(req[http::field::if_none_match])};
      try {
        reply = shared_.service.handle(r);
      } catch (const DbError& e) {
        log_error(e.what());
        reply = Reply{503, "the service cannot reach its database\n"};
      } catch (const std::exception& e) {
        log_error(e.what());
        reply = Reply{500, "internal error\n"};
      }
    }
    send(std::move(reply), req.keep_alive(), req.method_string(), req.target());
  }

  void refuse(int status, const char* body) {
    started_ = std::chrono::steady_clock::now();
    send(Reply{status, body}, false, "-", "-");
  }

  void send(Reply reply, bool keep_alive, std::string_view method, std::string_view target) {
    auto& res = response_.emplace(static_cast<http::status>(reply.status), 11);
    res.set(http::field::server, "pubfruit-board");
    res.set(http::field::content_type, reply.content_type);
    // Site files are kept by the browser and checked by their tag; every
    // answer of the service itself is fresh each time.
    if (reply.etag.empty()) {
      res.set(http::field::cache_control, "no-store");
    } else {
      res.set(http::field::cache_control, "no-cache");
      res.set(http::field::etag, reply.etag);
    }
    res.set("X-Content-Type-Options", "nosniff");
    if (reply.status == 429) res.set(http::field::retry_after, "1");
    if (!shared_.settings.allow_origin.empty())
      res.set(http::field::access_control_allow_origin, shared_.settings.allow_origin);
    res.keep_alive(keep_alive);
    res.body() = std::move(reply.body);
    res.prepare_payload();
    if (shared_.settings.log_requests) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      std::lock_guard lock(shared_.log_mutex);
      std::fprintf(stderr, "%s %s %.*s %s %d %zu %.2fms\n", utc_stamp().c_str(), remote_.c_str(),
                   static_cast<int>(std::min<std::size_t>(method.size(), 16)), method.data(), log_path(target).c_str(),
                   reply.status, res.body().size(), ms);
    }
    http::async_write(derived().stream(), res,
                      beast::bind_front_handler(&Session::on_write, derived().shared_from_this(), keep_alive));
  }

  void on_write(bool keep_alive, beast::error_code ec, std::size_t) {
    if (ec) return derived().do_close();
    response_.reset();
    if (!keep_alive) return derived().do_close();
    do_read();
  }

  void log_error(const char* what) {
    std::lock_guard lock(shared_.log_mutex);
    std::fprintf(stderr, "%s error: %s\n", utc_stamp().c_str(), what);
  }

  Shared& shared_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::chrono::steady_clock::time_point started_;
};

class PlainSession : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
public:
  PlainSession(tcp::socket&& socket, Shared& shared, std::string remote)
      : Session(shared, std::move(remote)), stream_(std::move(socket)) {}
  void run() { do_read(); }
  beast::tcp_stream& stream() { return stream_; }
  void do_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

private:
  friend class Session<PlainSession>;
  beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
public:
  TlsSession(tcp::socket&& socket, ssl::context& ctx, Shared& shared, std::string remote)
      : Session(shared, std::move(remote)), stream_(std::move(socket), ctx) {}
  void run() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(shared_.settings.limits.timeout_ms));
    stream_.async_handshake(ssl::stream_base::server,
                            beast::bind_front_handler(&TlsSession::on_handshake, shared_from_this()));
  }
  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }
  void do_close() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

private:
  void on_handshake(beast::error_code ec) {
    if (ec) return;  // not TLS, or too slow: dropped
    do_read();
  }
  beast::ssl_stream<beast::tcp_stream> stream_;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
  Listener(net::io_context& ioc, Shared& shared, ssl::context* tls)
      : ioc_(ioc), acceptor_(ioc), shared_(shared), tls_(tls) {}
  bool open(const tcp::endpoint& at, std::string& message) {
    beast::error_code ec;
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      message = "cannot listen on " + at.address().to_string() + ":" + std::to_string(at.port()) + ": " + ec.message();
      return false;
    }
    return true;
  }
  tcp::endpoint local() const { return acceptor_.local_endpoint(); }
  void accept() {
    acceptor_.async_accept(net::make_strand(ioc_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      beast::error_code e2;
      const auto peer = socket.remote_endpoint(e2);
      const std::string remote = e2 ? std::string("?") : peer.address().to_string();
      if (shared_.connections.load() >= shared_.settings.limits.connections) {
        socket.close(e2);  // full: the client tries again later
      } else if (tls_) {
        std::make_shared<TlsSession>(std::move(socket), *tls_, shared_, remote)->run();
      } else {
        std::make_shared<PlainSession>(std::move(socket), shared_, remote)->run();
      }
    }
    if (acceptor_.is_open()) accept();
  }
  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  Shared& shared_;
  ssl::context* tls_;
};

}  // namespace

int serve(Service& service, const BoardSettings& settings, const std::function<void(const std::string&)>& ready,
          std::string& message) {
  beast::error_code ec;
  const auto address = net::ip::make_address(settings.address == "localhost" ? "127.0.0.1" : settings.address, ec);
  if (ec) {
    message = "address " + settings.address + " is not an IP address";
    return 2;
  }
  std::optional<ssl::context> tls;
  if (!settings.tls_cert.empty()) {
    tls.emplace(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    tls->use_certificate_chain_file(settings.tls_cert, ec);
    if (ec) {
      message = "cannot read the certificate " + settings.tls_cert + ": " + ec.message();
      return 2;
    }
    tls->use_private_key_file(settings.tls_key, ssl::context::pem, ec);
    if (ec) {
      message = "cannot read the key " + settings.tls_key + ": " + ec.message();
      return 2;
    }
  }

  const int threads = std::max(1, settings.threads);
  net::io_context ioc(threads);
  Shared shared(service, settings);
  auto listener = std::make_shared<Listener>(ioc, shared, tls ? &*tls : nullptr);
  if (!listener->open(tcp::endpoint(address, static_cast<unsigned short>(settings.port)), message)) return 1;
  listener->accept();

  net::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code, int) { ioc.stop(); });

  const auto at = listener->local();
  std::string host = at.address().to_string();
  if (at.address().is_v6()) host = "[" + host + "]";
  ready(std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(at.port()));

  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
  return 0;
}

}  // namespace pf::board
