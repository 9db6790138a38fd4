/*
 * Runs HTTP requests on one libcurl multi handle without blocking the caller. A GET or a form POST
 * sets up an easy handle with its own Transfer and adds it to the multi handle; nothing moves
 * until poll is called, so poll has to be called repeatedly. poll advances the transfers, turns
 * each finished one into an HttpResult and then runs its handler. Requests that could not be
 * started wait in refused_ and reach their handlers through the same poll.
 */
#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <mutex>

// Escaping without a handle and the protocol list as text need these.
static_assert(LIBCURL_VERSION_NUM >= 0x075500, "libcurl 7.85 or later is needed");

namespace pf {

namespace {

// However many clients are made, on whatever threads, the library is initialised once, before the
// first multi handle exists.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* as_multi(void* m) { return static_cast<CURLM*>(m); }

}  // namespace

// Lives on the heap because curl keeps raw pointers to the post text, the error buffer and the
// struct itself; it must stay in place until its easy handle is cleaned up.
struct CurlHttp::Transfer {
  CURL* easy = nullptr;
  std::string url;
  std::string post;  // the form body; curl reads it in place
  std::string body;
  HttpHandler done;
  std::size_t limit = 0;
  bool too_long = false;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

std::size_t write_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<CurlHttp::Transfer*>(user);
  const std::size_t len = size * n;
  if (t->body.size() + len > t->limit) {
    // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, a chunk of 2 is
    // kept and a chunk of 3 ends the transfer. The flag lets poll tell this from other write
    // errors.
    t->too_long = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, len);
  return len;
}

}  // namespace

CurlHttp::CurlHttp(CurlSettings settings) : settings_(std::move(settings)) {
  global_init();
  multi_ = curl_multi_init();
}

CurlHttp::~CurlHttp() {
  // Pending handlers are dropped, never run.
  for (auto& [easy, t] : transfers_) {
    // Each easy handle goes before its Transfer, whose buffers it points to, and the multi handle
    // goes last.
    curl_multi_remove_handle(as_multi(multi_), t->easy);
    curl_easy_cleanup(t->easy);
  }
  transfers_.clear();
  if (multi_) curl_multi_cleanup(as_multi(multi_));
}

std::string CurlHttp::escape(std::string_view text) {
  // Curl takes a length of 0 to mean "measure with strlen", which a string_view need not survive.
  if (text.empty()) return {};
  char* out = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

std::string CurlHttp::form_body(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Even a field with an empty name leaves "=", so the separator is right from the second field
    // on: a="x y" and b="" give "a=x%20y&b=".
    if (!body.empty()) body += '&';
    body += escape(name);
    body += '=';
    body += escape(value);
  }
  return body;
}

void CurlHttp::get(std::string url, HttpHandler done) { begin(std::move(url), nullptr, std::move(done)); }

void CurlHttp::post_form(std::string url, FormFields fields, HttpHandler done) {
  const std::string body = form_body(fields);
  begin(std::move(url), &body, std::move(done));
}

// The handler is not run here but at the next poll, so a caller never sees it run inside its own
// get or post_form.
void CurlHttp::refuse(std::string error, HttpHandler done) { refused_.emplace_back(std::move(error), std::move(done)); }

void CurlHttp::begin(std::string url, const std::string* body, HttpHandler done) {
  if (!multi_) return refuse("the HTTP client could not start", std::move(done));
  CURL* easy = curl_easy_init();
  if (!easy) return refuse("the HTTP client could not start a request", std::move(done));

  auto t = std::make_unique<Transfer>();
  t->easy = easy;
  t->url = std::move(url);
  t->done = std::move(done);
  t->limit = settings_.max_body_bytes;
  // Copied because the caller's text ends with post_form, long before curl has sent it.
  if (body) t->post = *body;

  curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "pubfruit");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings_.transfer_timeout_ms);
  // The peer is always checked: its chain and its name.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // With the size given, curl does not look for a terminating zero to find the end of the body.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->post.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->post.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  if (curl_multi_add_handle(as_multi(multi_), easy) != CURLM_OK) {
    // The handler is taken out first, since the Transfer is destroyed on return.
    HttpHandler d = std::move(t->done);
    curl_easy_cleanup(easy);
    return refuse("the HTTP client could not queue a request", std::move(d));
  }
  transfers_.emplace(easy, std::move(t));
}

void CurlHttp::poll() {
  std::vector<std::pair<HttpHandler, HttpResult>> finished;
  // Emptying the queue before any handler runs leaves a request refused during this poll for the
  // next one.
  for (auto& [error, done] : std::exchange(refused_, {}))
    finished.emplace_back(std::move(done), HttpResult{false, std::move(error), {}});

  if (multi_ && !transfers_.empty()) {
    int running = 0;
    curl_multi_perform(as_multi(multi_), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(as_multi(multi_), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      // Copied now, as the message does not outlive the handle's removal below.
      const CURLcode code = msg->data.result;
      auto it = transfers_.find(easy);
      if (it == transfers_.end()) continue;
      Transfer& t = *it->second;
      HttpResult r;
      if (code != CURLE_OK) {
        r.error = t.too_long ? "the answer is longer than " + std::to_string(t.limit) + " bytes"
                             : std::string(curl_easy_strerror(code));
        if (!t.too_long && t.error[0] != '\0') r.error += std::string(": ") + t.error;
      } else {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Redirects are not followed, so a 302 fails like a 404: ok stays false, the error reads
        // "HTTP status 404" and the body is still passed on.
        if (status >= 200 && status < 300) {
          r.ok = true;
          r.body = std::move(t.body);
        } else {
          r.error = "HTTP status " + std::to_string(status);
          r.body = std::move(t.body);
        }
      }
      // Moved out before the erase, which destroys the Transfer that t refers to.
      HttpHandler done = std::move(t.done);
      curl_multi_remove_handle(as_multi(multi_), easy);
      curl_easy_cleanup(easy);
      transfers_.erase(it);
      finished.emplace_back(std::move(done), std::move(r));
    }
  }

  // Handlers run last: one may start new requests.
  for (auto& [done, r] : finished)
    if (done) done(r);
}

}  // namespace pf
