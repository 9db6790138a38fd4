// The service's forms as any client may send them: every kind read from the
// body, and the name rule the game and the service share.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "online/protocol.h"

using namespace pf;

namespace {

// What an accepted name must never hold.
void check_accepted(const std::string& name) {
  if (name.empty() || name.size() > online::kMaxNameBytes) std::abort();
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == ':' || ch == ',' || ch == '=' || b < 0x20 || b == 0x7F) std::abort();
  }
  // Its board line reads back as the same name.
  const auto list = online::parse_score_list(online::board_body({{name, "1"}}));
  if (list.entries.size() != 1 || list.entries[0].name != name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(64);
  const std::string body = in.ConsumeRemainingBytesAsString();

  const auto reason = online::name_refusal(name);
  if (reason) {
    if (reason->empty() || reason->size() > online::kMaxNameBytes || online::name_refusal(*reason)) std::abort();
  } else {
    check_accepted(name);
  }

  using K = online::RequestKind;
  for (const auto& kinds : std::vector<std::vector<K>>{
           {K::CheckName}, {K::SubmitScore, K::BoardFetch}, {K::BoardFetch}, {K::SubmitSpins}}) {
    const auto read = online::read_request(body, kinds);
    if (read.request.has_value() == !read.error.empty()) std::abort();
    if (!read.request) continue;
    const auto& r = *read.request;
    if (r.kind != K::BoardFetch) check_accepted(r.name);
    if (r.score < 0 || r.score > online::kMaxScore || r.spins < 0 || r.client.uid.empty()) std::abort();
  }
  return 0;
}
