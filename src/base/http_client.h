// The one HTTP client of the core, over libcurl: blocking and streaming requests with a time
// limit for the whole exchange, our own redirect handling and checks on the address connected.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace sorvane::http {

enum class Method { Get, Head, Post, Put, Patch, Delete };

/// A sensitive header (credentials) is never carried to another origin by a redirect and
/// never appears in any description of a request.
enum class Sensitivity { Plain, Sensitive };

struct Header {
  std::string name;
  std::string value;
  Sensitivity sensitivity = Sensitivity::Plain;
};

/// One part of a multipart/form-data body.
struct MultipartPart {
  std::string name;
  std::string data;
  std::string content_type;
  std::optional<std::string> file_name;
};

/// A request under construction. The address is parsed up front, so a request always holds a
/// valid absolute address.
class Request {
 public:
  Request(Method method, Url url) : method_(method), url_(std::move(url)) {}
  /// Parses `url`; the error is the URL parser's phrase.
  static Result<Request> make(Method method, std::string_view url);

  Request& header(std::string name, std::string value, Sensitivity sensitivity = Sensitivity::Plain);
  /// Appends name=value to the address's query, form-encoded.
  Request& query(std::string_view name, std::string_view value);
  /// A JSON text body sent as application/json.
  Request& json_body(std::string json);
  /// name=value pairs sent as application/x-www-form-urlencoded.
  Request& form_body(const std::vector<std::pair<std::string, std::string>>& fields);
  /// Raw bytes with their content type.
  Request& bytes_body(std::string content_type, std::string bytes);
  /// A multipart/form-data body; the boundary is chosen when the request is sent.
  Request& multipart_body(std::vector<MultipartPart> parts);

  Method method() const { return method_; }
  const Url& url() const { return url_; }
  const std::vector<Header>& headers() const { return headers_; }

 private:
  friend class Client;
  struct NoBody {};
  struct BytesBody {
    std::string content_type;
    std::string bytes;
  };
  Method method_;
  Url url_;
  std::vector<Header> headers_;
  std::variant<NoBody, BytesBody, std::vector<MultipartPart>> body_;
};

/// The status line and headers of the final reply.
struct ResponseHead {
  std::uint16_t status = 0;
  /// Header fields in the order received, names as sent, values without surrounding white space.
  std::vector<std::pair<std::string, std::string>> headers;
  /// The address that answered (the last one, after redirects).
  std::string url;

  /// The first header of that name (ASCII case-insensitive), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response : ResponseHead {
  /// The reply body as received, bytes.
  std::string body;
  /// The body as UTF-8 text, decoded with the charset of Content-Type (UTF-8 when none is
  /// named or the name is unknown); byte sequences that do not decode become U+FFFD.
  std::string text() const;
};

/// Decodes `bytes` as `charset` into UTF-8 with replacement characters.
std::string decode_text(std::string_view bytes, std::string_view charset);
/// The charset parameter of a Content-Type value, lower-cased; empty when absent.
std::string content_type_charset(std::string_view content_type);

enum class RedirectPolicy {
  /// Follow 301, 302, 303, 307 and 308, at most `ClientOptions::max_redirects` times. A
  /// redirect to another origin drops the sensitive headers.
  Follow,
  /// Answer the 3xx reply itself.
  None,
};

enum class TransportSecurity {
  /// http and https.
  Any,
  /// https only, except plain http to this computer: an address whose host is a localhost
  /// name or a loopback IP is allowed when the connection really lands on a loopback address.
  /// Redirects are followed to https addresses only.
  HttpsOnly,
};

/// Decides on the address a connection landed on (an IP address as text); the answer is none
/// to go on, or the sentence that refuses the request. Runs before any request byte is sent.
using PeerCheck = std::function<std::optional<std::string>(std::string_view ip)>;

struct ClientOptions {
  std::string user_agent;
  /// Limit for the whole exchange: connecting, every redirect, sending and reading the body.
  /// Zero means no limit.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  /// Ends an exchange when no byte has arrived for this long, whatever the whole takes: a
  /// stalled server never holds a request for ever. Checked about once a second; zero means
  /// no limit.
  std::chrono::milliseconds idle_timeout{0};
  RedirectPolicy redirects = RedirectPolicy::Follow;
  int max_redirects = 10;
  TransportSecurity security = TransportSecurity::Any;
  PeerCheck peer_check;
  /// Whether the proxy settings of the environment (http_proxy, https_proxy) apply. Requests
  /// whose peer is checked turn it off, since through a proxy the peer is the proxy.
  bool use_environment_proxy = true;
  /// A blocking `send` refuses a body larger than this.
  std::size_t max_body_bytes = 64u << 20;
  /// The certificates of the authorities to trust, in place of the system's store (none keeps
  /// the system's). Tests give the throwaway authority of their peers.
  std::optional<std::filesystem::path> ca_bundle;
};

/// Delivers the final reply's head before any body byte; answer false to stop there without
/// reading the body.
using HeadHandler = std::function<bool(const ResponseHead&)>;
/// Delivers the body in pieces; answer false to stop reading.
using ChunkHandler = std::function<bool(std::string_view)>;

/// What a streamed exchange ended with. `complete` is false when a handler stopped it.
struct StreamResult {
  ResponseHead head;
  bool complete = false;
};

/// One client per operation: it keeps its connections between the requests of that operation.
/// Not for use by two threads at once. Error texts are one sentence of libcurl's or ours.
class Client {
 public:
  /// Builds a client; fails only when libcurl cannot make a handle.
  static Result<Client> create(ClientOptions options);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  /// Sends `request` and reads the whole reply.
  Result<Response> send(const Request& request);
  /// Sends `request` and hands the reply to the handlers as it arrives.
  Result<StreamResult> stream(const Request& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorvane::http
