#include "base/http_client.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/ip_ranges.h"
#include "base/owned.h"

namespace sorvane::http {
namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

using EasyHandle = Owned<CURL, curl_easy_cleanup>;
using HeaderList = Owned<curl_slist, curl_slist_free_all>;
using MimeForm = Owned<curl_mime, curl_mime_free>;

// UTF-8 decoding as the Encoding standard does it: each maximal ill-formed subsequence
// becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view in) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  if (in.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int needed;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < in.size()) {
      auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == needed) out.append(in.substr(i, j - i));
    else out += kReplacement;
    i = j;
  }
  return out;
}

std::string decode_with_iconv(std::string_view in, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8_lossy(in);
  std::string out;
  std::string chunk(4096, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  while (src_left > 0) {
    char* dst = chunk.data();
    std::size_t dst_left = chunk.size();
    std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(chunk.data(), chunk.size() - dst_left);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or truncated sequence: one replacement, then carry on after that byte.
      out += "\xEF\xBF\xBD";
      ++src;
      --src_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool host_is_local(const Url& url) {
  return url.host() && (is_localhost_name(*url.host()) || is_loopback_ip(*url.host()));
}

// What the libcurl callbacks of one exchange share.
struct Exchange {
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  ResponseHead head;
  bool head_done = false;
  bool stop_after_head = false;  // a redirect to follow: the body is not read
  bool stopped_by_handler = false;
  bool follow = false;
  const PeerCheck* peer_check = nullptr;
  bool require_loopback = false;
  std::optional<std::string> refused;  // why the connection was refused before sending
  // The idle limit: the exchange ends when nothing arrived for this long.
  std::chrono::milliseconds idle_limit{0};
  Clock::time_point last_arrival = Clock::now();
  bool idle_expired = false;
};

std::uint16_t parse_status_line(std::string_view line) {
  // "HTTP/1.1 200 OK" or "HTTP/2 200"
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  auto rest = line.substr(space + 1);
  unsigned value = 0;
  int digits = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (++digits == 3) break;
  }
  return digits == 3 ? static_cast<std::uint16_t>(value) : 0;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.last_arrival = Clock::now();
  std::string_view line(data, size * count);
  if (ex.head_done) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    ex.head.status = parse_status_line(line);
    ex.head.headers.clear();
    return line.size();
  }
  if (trim(line).empty()) {
    if (ex.head.status >= 100 && ex.head.status < 200) return line.size();  // an interim reply
    ex.head_done = true;
    if (ex.follow && is_redirect(ex.head.status) && ex.head.header("Location")) {
      ex.stop_after_head = true;
      return 0;
    }
    if (ex.on_head && *ex.on_head && !(*ex.on_head)(ex.head)) {
      ex.stopped_by_handler = true;
      return 0;
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    ex.head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.last_arrival = Clock::now();
  std::string_view chunk(data, size * count);
  if (ex.on_chunk && *ex.on_chunk && !(*ex.on_chunk)(chunk)) {
    ex.stopped_by_handler = true;
    return 0;
  }
  return chunk.size();
}

// libcurl asks this at least once a second while an exchange waits.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.idle_limit.count() > 0 && Clock::now() - ex.last_arrival > ex.idle_limit) {
    ex.idle_expired = true;
    return 1;
  }
  return 0;
}

int on_connected(void* user, char* primary_ip, char*, int, int) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view ip(primary_ip ? primary_ip : "");
  if (ex.require_loopback && !is_loopback_ip(ip)) {
    ex.refused = "the address connected (" + std::string(ip) +
                 ") is not on this computer; plain http:// is allowed only to this computer";
    return CURL_PREREQFUNC_ABORT;
  }
  if (ex.peer_check && *ex.peer_check) {
    if (auto refusal = (*ex.peer_check)(ip)) {
      ex.refused = std::move(*refusal);
      return CURL_PREREQFUNC_ABORT;
    }
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

// ---- requests ----------------------------------------------------------------------------

Result<Request> Request::make(Method method, std::string_view url) {
  auto parsed = TRY(Url::parse(url));
  return Request(method, std::move(parsed));
}

Request& Request::header(std::string name, std::string value, Sensitivity sensitivity) {
  headers_.push_back({std::move(name), std::move(value), sensitivity});
  return *this;
}

Request& Request::query(std::string_view name, std::string_view value) {
  url_.append_query_pair(name, value);
  return *this;
}

Request& Request::json_body(std::string json) {
  body_ = BytesBody{"application/json", std::move(json)};
  return *this;
}

Request& Request::form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string encoded;
  for (const auto& [name, value] : fields) {
    if (!encoded.empty()) encoded += '&';
    encoded += form_urlencode(name) + "=" + form_urlencode(value);
  }
  body_ = BytesBody{"application/x-www-form-urlencoded", std::move(encoded)};
  return *this;
}

Request& Request::bytes_body(std::string content_type, std::string bytes) {
  body_ = BytesBody{std::move(content_type), std::move(bytes)};
  return *this;
}

Request& Request::multipart_body(std::vector<MultipartPart> parts) {
  body_ = std::move(parts);
  return *this;
}

// ---- replies -----------------------------------------------------------------------------

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::string content_type_charset(std::string_view content_type) {
  std::size_t pos = 0;
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    ++pos;
    auto end = content_type.find(';', pos);
    auto param = trim(content_type.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    auto eq = param.find('=');
    if (eq != std::string_view::npos && iequals(trim(param.substr(0, eq)), "charset")) {
      auto value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      std::string out(value);
      std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
      return out;
    }
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") {
    return decode_utf8_lossy(bytes);
  }
  // As browsers do, a page labelled Latin-1 or ASCII is read as windows-1252.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii") {
    return decode_with_iconv(bytes, "WINDOWS-1252");
  }
  return decode_with_iconv(bytes, std::string(charset));
}

std::string Response::text() const {
  auto type = header("Content-Type");
  return decode_text(body, type ? content_type_charset(*type) : std::string());
}

// ---- the client --------------------------------------------------------------------------

struct Client::Impl {
  ClientOptions options;
  EasyHandle easy;

  Result<StreamResult> run(const Request& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

 private:
  Status check_scheme(const Url& url, bool first_hop, bool& require_loopback) const;
  Result<StreamResult> exchange_once(Method method, const Request& request, const Url& url,
                                     const std::vector<Header>& headers, bool with_body, bool require_loopback,
                                     Clock::time_point deadline, const HeadHandler& on_head,
                                     const ChunkHandler& on_chunk, bool& redirected);
};

Status Client::Impl::check_scheme(const Url& url, bool first_hop, bool& require_loopback) const {
  require_loopback = false;
  const std::string& scheme = url.scheme();
  if (scheme != "http" && scheme != "https") {
    return fail("unsupported address scheme \"" + scheme + "\"; only http:// and https:// are used");
  }
  if (options.security == TransportSecurity::HttpsOnly && scheme == "http") {
    if (!first_hop) return fail("refused a redirect to a plain http:// address; only https:// redirects are followed");
    if (!host_is_local(url)) {
      return fail("refused the plain http:// address of " + url.host().value_or("") + "; only https:// is allowed");
    }
    require_loopback = true;
  }
  return {};
}

Result<StreamResult> Client::Impl::run(const Request& request, const HeadHandler& on_head,
                                       const ChunkHandler& on_chunk) {
  const auto start = Clock::now();
  const auto deadline = options.timeout.count() > 0 ? start + options.timeout : Clock::time_point::max();
  Method method = request.method();
  bool with_body = !std::holds_alternative<Request::NoBody>(request.body_);
  Url url = request.url();
  std::vector<Header> headers = request.headers();
  for (int hop = 0;; ++hop) {
    bool require_loopback = false;
    TRY(check_scheme(url, hop == 0, require_loopback));
    bool redirected = false;
    auto result = exchange_once(method, request, url, headers, with_body, require_loopback, deadline, on_head,
                                on_chunk, redirected);
    if (!result || !redirected) return result;
    if (hop >= options.max_redirects) {
      return fail("too many redirects (more than " + std::to_string(options.max_redirects) + ")");
    }
    const ResponseHead& head = result->head;
    auto next = Url::parse(head.header("Location").value_or(""), &url);
    if (!next) return fail("the redirect's Location is not a usable address: " + next.error());
    next->clear_fragment();
    // Credentials stay with the origin they were given for.
    if (next->origin() != url.origin() || url.origin() == "null") {
      std::erase_if(headers, [](const Header& h) { return h.sensitivity == Sensitivity::Sensitive; });
    }
    if (head.status == 303 && method != Method::Head) {
      method = Method::Get;
      with_body = false;
    } else if ((head.status == 301 || head.status == 302) && method == Method::Post) {
      method = Method::Get;
      with_body = false;
    }
    url = std::move(*next);
  }
}

Result<StreamResult> Client::Impl::exchange_once(Method method, const Request& request, const Url& url,
                                                 const std::vector<Header>& headers, bool with_body,
                                                 bool require_loopback, Clock::time_point deadline,
                                                 const HeadHandler& on_head, const ChunkHandler& on_chunk,
                                                 bool& redirected) {
  CURL* h = easy.get();
  curl_easy_reset(h);
  char error_buffer[CURL_ERROR_SIZE] = {0};
  Exchange ex;
  ex.on_head = &on_head;
  ex.on_chunk = &on_chunk;
  ex.follow = options.redirects == RedirectPolicy::Follow;
  ex.peer_check = &options.peer_check;
  ex.require_loopback = require_loopback;
  ex.head.url = url.href();

  std::string href = url.href();
  curl_easy_setopt(h, CURLOPT_URL, href.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.use_environment_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  // A proxy's answer to CONNECT ("200 Connection established") only opens the tunnel: handed to
  // the header callback it would pass for the server's head, and the server's own status,
  // headers and redirects would be taken for trailers.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  }
  if (options.idle_timeout.count() > 0) {
    ex.idle_limit = options.idle_timeout;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  }
  if (deadline != Clock::time_point::max()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return fail("the request took longer than its time limit");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }
  if (options.ca_bundle) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_bundle->c_str());

  HeaderList header_list;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (next) {
      (void)header_list.release();
      header_list.reset(next);
    }
  };
  // No "Expect: 100-continue" round trip before a body.
  add_header("Expect:");
  for (const auto& header : headers) add_header(header.name + ": " + header.value);
  MimeForm mime;
  if (with_body) {
    if (const auto* bytes = std::get_if<Request::BytesBody>(&request.body_)) {
      add_header("Content-Type: " + bytes->content_type);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->bytes.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, bytes->bytes.data());
    } else if (const auto* parts = std::get_if<std::vector<MultipartPart>>(&request.body_)) {
      mime.reset(curl_mime_init(h));
      for (const auto& part : *parts) {
        curl_mimepart* p = curl_mime_addpart(mime.get());
        curl_mime_name(p, part.name.c_str());
        curl_mime_data(p, part.data.data(), part.data.size());
        if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
        if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    }
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  switch (method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      if (!with_body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      }
      break;
    default:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(method));
      break;
  }

  CURLcode code = curl_easy_perform(h);
  if (ex.stop_after_head) {
    redirected = true;
    return StreamResult{std::move(ex.head), true};
  }
  if (ex.stopped_by_handler) return StreamResult{std::move(ex.head), false};
  if (code == CURLE_ABORTED_BY_CALLBACK && ex.refused) return fail(*ex.refused);
  if (code == CURLE_ABORTED_BY_CALLBACK && ex.idle_expired) {
    auto seconds = (options.idle_timeout.count() + 999) / 1000;
    return fail("the server sent nothing for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"));
  }
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') text = error_buffer;
    if (code == CURLE_OPERATION_TIMEDOUT) text = "the request took longer than its time limit (" + text + ")";
    return fail(std::move(text));
  }
  return StreamResult{std::move(ex.head), true};
}

Result<Client> Client::create(ClientOptions options) {
  global_init();
  CURL* easy = curl_easy_init();
  if (!easy) return fail("could not create an HTTP client");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->easy.reset(easy);
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

Result<StreamResult> Client::stream(const Request& request, const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  return impl_->run(request, on_head, on_chunk);
}

Result<Response> Client::send(const Request& request) {
  Response response;
  bool too_large = false;
  const std::size_t limit = impl_->options.max_body_bytes;
  auto result = stream(request, nullptr, [&](std::string_view chunk) {
    if (response.body.size() + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    response.body.append(chunk);
    return true;
  });
  if (!result) return result.failure();
  if (too_large) return fail("the reply is larger than " + std::to_string(limit) + " bytes");
  static_cast<ResponseHead&>(response) = std::move(result->head);
  return response;
}

}  // namespace sorvane::http
