/*
 * Implements sessions on top of libcurl. OpenSession initializes libcurl once per process, checks
 * the options and parses a named proxy. Connections only record a host and port on their session.
 * Sessions also keep a pool of idle transfer slots that requests take and return, so transfers can
 * be reused. ProxyFor decides for each host whether a request goes through the proxy's http entry
 * or straight to the host.
 */
#include "platform/net/session.h"

#include <cstdlib>
#include <mutex>

#include "platform/net/curl_transfer.h"
#include "platform/registry/environment_proxy.h"

namespace platform::net {

const char* ErrorName(Error error) {
  switch (error) {
    case Error::None: return "none";
    case Error::InvalidArgument: return "invalid argument";
    case Error::WrongState: return "wrong state";
    case Error::Aborted: return "aborted";
    case Error::Timeout: return "timed out";
    case Error::NameNotResolved: return "name not resolved";
    case Error::CannotConnect: return "cannot connect";
    case Error::ConnectionLost: return "connection lost";
    case Error::InvalidResponse: return "invalid response";
    case Error::TooManyRedirects: return "too many redirects";
    case Error::Internal: return "internal error";
    case Error::CertificateRejected: return "certificate rejected";
    case Error::SecureChannelFailed: return "secure channel failed";
    case Error::TooSlow: return "too slow";
    case Error::RedirectRefused: return "redirect refused";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

std::unique_ptr<TransferSlot> Session::Impl::TakeSlot() {
  {
    std::lock_guard lock(m_);
    if (!idle_.empty()) {
      // The pool is used last in, first out. A new slot is built outside the lock, so other
      // threads need not wait while it is created.
      std::unique_ptr<TransferSlot> slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  auto slot = std::make_unique<TransferSlot>();
  if (!slot->Valid()) return nullptr;
  return slot;
}

void Session::Impl::ReturnSlot(std::unique_ptr<TransferSlot> slot) {
  if (!slot) return;
  // The handle is reset before going back into the pool, so the next request starts from default
  // transfer settings; this is done outside the lock.
  curl_easy_reset(slot->easy);
  std::lock_guard lock(m_);
  // Once kMaxIdleSlots are idle, an extra slot is dropped and freed here.
  if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

const SessionOptions& Session::Options() const { return impl_->options; }

std::string Session::ProxyFor(const std::string& host) const {
  // With no proxy, or a proxy list that has no http entry, every host goes direct. The session's
  // bypass list is checked before the environment's no-proxy rules.
  if (!impl_->proxy || !impl_->proxy->http) return {};
  if (BypassesProxy(impl_->options.bypassList, host)) return {};
  if (NoProxyMatches(impl_->environmentNoProxy, host)) return {};
  const ProxyEndpoint& endpoint = *impl_->proxy->http;
  return "http://" + endpoint.host + ":" + std::to_string(endpoint.port);
}

SessionHandle OpenSession(const SessionOptions& options, Error* error) {
  static std::once_flag globalInit;
  static CURLcode initResult = CURLE_OK;
  // libcurl's global setup runs only once per process; its result is kept, so every later
  // OpenSession fails the same way if it failed.
  std::call_once(globalInit, [] { initResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto fail = [error](Error e) {
    if (error) *error = e;
    return SessionHandle();
  };
  if (initResult != CURLE_OK) return fail(Error::Internal);
  // A cap of zero would leave QueryDataAvailable nothing to report, so it is refused here.
  if (options.availableCap == 0) return fail(Error::InvalidArgument);

  auto impl = std::make_unique<Session::Impl>();
  impl->options = options;
#ifdef ZEF_TEST_SETTINGS
  // Tests trust their own certificate authority; release builds never read this.
  if (const char* caFile = std::getenv("ZEF_TEST_CA_FILE"); caFile && *caFile && impl->options.caFile.empty())
    impl->options.caFile = caFile;
#endif
  if (options.access == ProxyAccess::Named) {
    impl->proxy = ParseProxyList(options.proxyName);
    if (!impl->proxy) return fail(Error::InvalidArgument);
    // A proxy taken from http_proxy comes with the environment's own exceptions.
    if (EnvironmentProxyServer() == options.proxyName) impl->environmentNoProxy = EnvironmentNoProxy();
  }
  if (error) *error = Error::None;
  return SessionHandle(new Session(std::move(impl)));
}

ConnectionHandle Connect(const SessionHandle& session, const std::string& host, uint16_t port, bool secure) {
  if (!session) return nullptr;
  return std::make_shared<Connection>(session, host, port, secure);
}

}  // namespace platform::net
