// The real HTTP client on libcurl. Transfers run in curl's multi interface;
// poll(), called once a frame on the main thread, moves them on and runs the
// handlers of those that finished, so every handler runs on that thread.
// Certificates are always verified.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace pf {

struct CurlSettings {
  // A CA bundle (PEM) that the service's certificate must chain to; empty
  // means the system's trust store. Serves a self-hosted service.
  std::string ca_file;
  // Time-outs in milliseconds; running out is a failure like any other.
  long connect_timeout_ms = 10000;
  long transfer_timeout_ms = 30000;
  // An answer longer than this fails rather than filling memory.
  std::size_t max_body_bytes = 4u << 20;
};

class CurlHttp final : public Http {
public:
  explicit CurlHttp(CurlSettings settings = {});
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  void get(std::string url, HttpHandler done) override;
  void post_form(std::string url, FormFields fields, HttpHandler done) override;
  // Never blocks; finished requests' handlers run inside it, in the order
  // the transfers finished.
  void poll() override;

  // Requests started and not yet handled.
  std::size_t in_flight() const { return transfers_.size() + refused_.size(); }

  // The form body: name=value pairs joined by "&", both escaped by curl.
  static std::string form_body(const FormFields& fields);
  // curl's escaping of one value.
  static std::string escape(std::string_view text);

  // One request in flight (opaque outside the client).
  struct Transfer;

private:
  void begin(std::string url, const std::string* body, HttpHandler done);
  void refuse(std::string error, HttpHandler done);

  CurlSettings settings_;
  void* multi_ = nullptr;  // CURLM*
  std::map<void*, std::unique_ptr<Transfer>> transfers_;
  // Requests that could not be started; they fail at the next poll.
  std::vector<std::pair<std::string, HttpHandler>> refused_;
};

}  // namespace pf
