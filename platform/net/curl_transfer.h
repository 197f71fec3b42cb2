#pragma once

// Private to platform/net: the libcurl objects behind sessions and requests.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/proxy_list.h"
#include "platform/net/session.h"

namespace platform::net {

// One easy handle driven by its own multi handle. The multi handle keeps the connection cache, so a
// slot handed back to its session keeps its idle connection for the next request.
struct TransferSlot {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();

  TransferSlot() = default;
  TransferSlot(const TransferSlot&) = delete;
  TransferSlot& operator=(const TransferSlot&) = delete;
  ~TransferSlot() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  bool Valid() const { return multi && easy; }
};

struct Session::Impl {
  static constexpr size_t kMaxIdleSlots = 16;

  SessionOptions options;
  std::optional<ProxyList> proxy;  // set for named-proxy sessions
  // The environment's no_proxy list, kept when the named proxy is the one the environment names.
  std::string environmentNoProxy;

  std::unique_ptr<TransferSlot> TakeSlot();
  void ReturnSlot(std::unique_ptr<TransferSlot> slot);

 private:
  std::mutex m_;
  std::vector<std::unique_ptr<TransferSlot>> idle_;  // guarded by m_
};

}  // namespace platform::net
