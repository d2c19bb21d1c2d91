// Copyright 2026 The bucketpress Authors.

#include "lib/s3/client.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "lib/base/fs.h"
#include "lib/s3/curl_api.h"
#include "lib/s3/digest.h"

namespace bp::s3 {

// One request of a batch and what it has come to so far.
struct Client::Request {
  std::string method;    // GET, PUT or DELETE
  std::string context;   // what the request does, for error texts
  std::string bucket;
  std::string key;       // empty for a request on the bucket
  std::string query;     // canonical: sorted, encoded
  std::string bodyPath;  // PUT: the file sent, read when the request starts
  std::string contentType;
  std::string cacheControl;
  bool goneIsDone = false;  // DELETE: a 404 answer counts as success
  int attempts = 0;
  std::chrono::milliseconds paused{0};  // the pauses before its retries so far
  std::string response;  // the body of the successful answer
};

// One request on the wire.
struct Client::Transfer {
  const CurlApi& curl;
  size_t index = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::string response;
  char error[CURL_ERROR_SIZE] = {};
  // When the batch last heard from the server: set as bytes of an answer
  // come in.
  std::chrono::steady_clock::time_point* heard = nullptr;

  explicit Transfer(const CurlApi& api) : curl(api) {}
  ~Transfer() {
    if (easy != nullptr) curl.easy_cleanup(easy);
    curl.slist_free_all(headers);
  }
};

namespace {

// The SHA-256 of an empty body, sent with every request that has none.
constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Answers of these error codes mean "slow down" or "try again"; the request
// itself was fine.
constexpr std::string_view kRetryCodes[] = {"SlowDown",         "Throttling",
                                            "ThrottlingException", "RequestLimitExceeded",
                                            "RequestTimeout",   "InternalError",
                                            "ServiceUnavailable"};

// What another try of a failed request may bring.
enum class Retry {
  kNo,           // the same failure again
  kMay,          // maybe success: tried up to maxAttempts times
  kUnreachable,  // the server refused or dropped the connection: tried for unreachableRetryFor
};

// Failures of the connection that a later try may not meet. A connection
// refused, reset or closed without an answer is what a server that is
// restarting gives.
Retry transportRetry(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return Retry::kUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Retry::kMay;
    default:
      return Retry::kNo;
  }
}

// The error code and message of an S3 error document; empty when the body
// is none.
std::pair<std::string, std::string> parseError(const std::string& body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return {};
  pugi::xml_node error = doc.child("Error");
  return {error.child_value("Code"), error.child_value("Message")};
}

std::string stripTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Takes the bytes of an answer's body; each is a sign of a live server.
size_t Client::appendBody(char* data, size_t size, size_t count, void* out) {
  Transfer* t = static_cast<Transfer*>(out);
  t->response.append(data, size * count);
  if (t->heard != nullptr && size * count > 0) *t->heard = std::chrono::steady_clock::now();
  return size * count;
}

std::string uriEncode(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || (c == '/' && keepSlash)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

Result<Credentials> credentialsFromEnvironment() {
  auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
  };
  Credentials c;
  c.accessKeyId = get("AWS_ACCESS_KEY_ID");
  c.secretAccessKey = get("AWS_SECRET_ACCESS_KEY");
  c.sessionToken = get("AWS_SESSION_TOKEN");
  std::string missing;
  if (c.accessKeyId.empty()) missing = "AWS_ACCESS_KEY_ID";
  if (c.secretAccessKey.empty()) {
    missing += missing.empty() ? "AWS_SECRET_ACCESS_KEY" : " and AWS_SECRET_ACCESS_KEY";
  }
  if (!missing.empty()) {
    return Status::Error(fmt::format("the environment variable{} {} {} not set",
                                     missing.find(" and ") == std::string::npos ? "" : "s",
                                     missing,
                                     missing.find(" and ") == std::string::npos ? "is" : "are"));
  }
  return c;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  options_.endpoint = stripTrailingSlashes(options_.endpoint);
  options_.concurrency = std::max(options_.concurrency, 1);
  options_.maxAttempts = std::max(options_.maxAttempts, 1);
  options_.listPageSize = std::clamp(options_.listPageSize, 1, 1000);
  sigv4_ = fmt::format("aws:amz:{}:s3", options_.region);
  Result<const CurlApi*> api = curlApi();
  if (!api.ok()) {
    unavailable_ = api.status();
    return;
  }
  curl_ = *api;
  multi_ = curl_->multi_init();
  if (multi_ == nullptr) unavailable_ = Status::Error("libcurl cannot set up transfers");
}

Client::~Client() {
  if (multi_ != nullptr) curl_->multi_cleanup(static_cast<CURLM*>(multi_));
}

Result<std::vector<ObjectInfo>> Client::list(std::string_view bucket, std::string_view prefix) {
  std::vector<ObjectInfo> objects;
  std::string token;
  const std::string context =
      fmt::format("listing bucket \"{}\" under \"{}\"", bucket, prefix);
  for (;;) {
    // The parameters in byte order of their names, as the signature needs.
    std::string query;
    if (!token.empty()) query += "continuation-token=" + uriEncode(token, false) + "&";
    query += fmt::format("list-type=2&max-keys={}&prefix={}", options_.listPageSize,
                         uriEncode(prefix, false));
    std::vector<Request> requests(1);
    Request& r = requests[0];
    r.method = "GET";
    r.context = context;
    r.bucket = std::string(bucket);
    r.query = std::move(query);
    std::vector<Status> outcome = run(requests, {});
    if (!outcome[0].ok()) return outcome[0];

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(r.response.data(), r.response.size());
    pugi::xml_node result = doc.child("ListBucketResult");
    if (!parsed || !result) {
      return Status::Error(fmt::format("{} failed: the answer is not a listing{}", context,
                                       parsed ? "" : fmt::format(" ({})", parsed.description())));
    }
    for (pugi::xml_node c : result.children("Contents")) {
      ObjectInfo o;
      o.key = c.child_value("Key");
      std::string etag = c.child_value("ETag");
      if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
        etag = etag.substr(1, etag.size() - 2);
      }
      std::transform(etag.begin(), etag.end(), etag.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      o.etag = std::move(etag);
      o.size = std::strtoll(c.child_value("Size"), nullptr, 10);
      objects.push_back(std::move(o));
    }
    if (std::string_view(result.child_value("IsTruncated")) != "true") break;
    std::string next = result.child_value("NextContinuationToken");
    // Without a new token the next page would be this one again, forever.
    if (next.empty() || next == token) {
      return Status::Error(fmt::format(
          "{} failed: the listing is cut short but names no further page", context));
    }
    token = std::move(next);
  }
  std::sort(objects.begin(), objects.end(),
            [](const ObjectInfo& a, const ObjectInfo& b) { return a.key < b.key; });
  return objects;
}

std::vector<Status> Client::put(std::string_view bucket, std::span<const Upload> uploads,
                                const DoneCallback& done) {
  std::vector<Request> requests(uploads.size());
  for (size_t i = 0; i < uploads.size(); ++i) {
    Request& r = requests[i];
    r.method = "PUT";
    r.context = fmt::format("upload of \"{}\" to bucket \"{}\"", uploads[i].key, bucket);
    r.bucket = std::string(bucket);
    r.key = uploads[i].key;
    r.bodyPath = uploads[i].path;
    r.contentType = uploads[i].contentType;
    r.cacheControl = uploads[i].cacheControl;
  }
  return run(requests, done);
}

std::vector<Status> Client::remove(std::string_view bucket, std::span<const std::string> keys,
                                   const DoneCallback& done) {
  std::vector<Request> requests(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    Request& r = requests[i];
    r.method = "DELETE";
    r.context = fmt::format("delete of \"{}\" from bucket \"{}\"", keys[i], bucket);
    r.bucket = std::string(bucket);
    r.key = keys[i];
    r.goneIsDone = true;
  }
  return run(requests, done);
}

// The loop keeps up to `concurrency` requests in play: on the multi handle,
// or waiting for the pause before their retry. Each round it first starts
// the retries whose pause is over, then new requests while places are free;
// then it lets libcurl move every transfer along, and judges each finished
// one: done, failed for good, or to be tried again after its pause. It
// watches for a server gone silent (and gives up), and reports trouble. Last
// it waits for network activity, a pause's end, or at most a second.
std::vector<Status> Client::run(std::vector<Request>& requests, const DoneCallback& done) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  std::vector<Status> outcomes(requests.size());
  if (!unavailable_.ok() || stopped()) {
    // Without libcurl, or without a multi handle, no request can be sent;
    // after the server went silent, none is.
    const bool never = !unavailable_.ok();
    const Status why = never ? unavailable_ : Status::Error(stopReason_);
    for (size_t i = 0; i < requests.size(); ++i) {
      outcomes[i] = Status::Wrap(requests[i].context + (never ? " failed" : " not sent"), why);
      if (done) done(i, outcomes[i]);
    }
    return outcomes;
  }
  const CurlApi& curl = *curl_;
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::deque<size_t> ready;
  for (size_t i = 0; i < requests.size(); ++i) ready.push_back(i);
  std::multimap<Clock::time_point, size_t> waiting;
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  size_t remaining = requests.size();
  const size_t places = static_cast<size_t>(options_.concurrency);
  // The last answer, or byte of one, from the server; the batch's start
  // counts as one.
  Clock::time_point heard = Clock::now();
  int64_t retried = 0, failed = 0;
  bool retriedSinceReport = false;

  auto finish = [&](size_t i, Status outcome) {
    if (!outcome.ok()) ++failed;
    outcomes[i] = std::move(outcome);
    --remaining;
    if (done) done(i, outcomes[i]);
  };

  // Builds and adds the transfer of request `i`; an error when its body
  // cannot be read.
  auto start = [&](size_t i) -> Status {
    Request& r = requests[i];
    auto t = std::make_unique<Transfer>(curl);
    t->index = i;
    t->heard = &heard;
    if (r.method == "PUT") {
      Result<std::string> body = readWholeFile(r.bodyPath);
      if (!body.ok()) return Status::Wrap(r.context + " failed", body.status());
      t->body = std::move(body).value();
    }
    ++r.attempts;
    ++requestsSent_;
    std::string url = fmt::format("{}/{}", options_.endpoint, uriEncode(r.bucket, false));
    if (!r.key.empty()) url += "/" + uriEncode(r.key, true);
    if (!r.query.empty()) url += "?" + r.query;

    CURL* easy = curl.easy_init();
    t->easy = easy;
    curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl.easy_setopt(easy, CURLOPT_AWS_SIGV4, sigv4_.c_str());
    curl.easy_setopt(easy, CURLOPT_USERNAME, options_.credentials.accessKeyId.c_str());
    curl.easy_setopt(easy, CURLOPT_PASSWORD, options_.credentials.secretAccessKey.c_str());
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Client::appendBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 15L);
    // A transfer that moves nothing for stallTimeout is given up (and
    // retried): an answer that never comes must not hold the run for good.
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<int64_t>(1, options_.stallTimeout.count())));

    auto header = [&](const std::string& line) {
      t->headers = curl.slist_append(t->headers, line.c_str());
    };
    if (r.method == "PUT") {
      curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
      curl.easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
      curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
      header("Content-Type: " + r.contentType);
      header("Content-MD5: " + base64(md5(t->body)));
      header("x-amz-content-sha256: " + sha256Hex(t->body));
      if (!r.cacheControl.empty()) header("Cache-Control: " + r.cacheControl);
    } else {
      if (r.method == "DELETE") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      header("x-amz-content-sha256: " + std::string(kEmptySha256));
    }
    if (!options_.credentials.sessionToken.empty()) {
      header("x-amz-security-token: " + options_.credentials.sessionToken);
    }
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    curl.multi_add_handle(multi, easy);
    active.emplace(easy, std::move(t));
    return Status();
  };

  // The outcome of a finished transfer, and whether another try may help.
  auto judge = [&](Transfer& t, CURLcode rc, bool* retry) -> Status {
    Request& r = requests[t.index];
    Retry may = Retry::kNo;
    std::string detail;
    if (rc != CURLE_OK) {
      may = transportRetry(rc);
      detail = t.error[0] != '\0' ? t.error : curl.easy_strerror(rc);
    } else {
      heard = Clock::now();  // an answer, whatever it says
      long http = 0;
      curl.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &http);
      if ((http >= 200 && http < 300) || (http == 404 && r.goneIsDone)) {
        r.response = std::move(t.response);
        *retry = false;
        return Status();
      }
      auto [code, message] = parseError(t.response);
      if (http >= 500 || http == 429 ||
          std::find(std::begin(kRetryCodes), std::end(kRetryCodes), code) !=
              std::end(kRetryCodes)) {
        may = Retry::kMay;
      }
      if (code.empty()) {
        detail = fmt::format("HTTP {}", http);
      } else {
        detail = fmt::format("{}: {} (HTTP {})", code, message, http);
      }
    }
    *retry = may == Retry::kUnreachable ? r.paused < options_.unreachableRetryFor
                                        : may == Retry::kMay && r.attempts < options_.maxAttempts;
    if (*retry) return Status::Error(detail);
    std::string after = r.attempts > 1 ? fmt::format(" after {} tries", r.attempts) : "";
    return Status::Error(fmt::format("{} failed{}: {}", r.context, after, detail));
  };

  // The server has been silent for stopAfterSilence: every request not
  // answered fails, the transfers in flight are dropped (their connections
  // closed), and the client sends nothing more.
  auto giveUp = [&] {
    stopReason_ = fmt::format("{} has not answered for {:g} s", options_.endpoint,
                              std::chrono::duration<double>(options_.stopAfterSilence).count());
    std::vector<size_t> left;
    for (auto& [easy, t] : active) {
      curl.multi_remove_handle(multi, easy);
      left.push_back(t->index);
    }
    active.clear();
    for (const auto& [due, i] : waiting) left.push_back(i);
    waiting.clear();
    left.insert(left.end(), ready.begin(), ready.end());
    ready.clear();
    std::sort(left.begin(), left.end());
    for (size_t i : left) {
      finish(i, Status::Error(
                    fmt::format("{} abandoned: {}", requests[i].context, stopReason_)));
    }
  };

  while (remaining > 0) {
    Clock::time_point now = Clock::now();
    // Retries whose pause is over go first: they hold their places.
    std::vector<size_t> due;
    while (!waiting.empty() && waiting.begin()->first <= now) {
      due.push_back(waiting.begin()->second);
      waiting.erase(waiting.begin());
    }
    ready.insert(ready.begin(), due.begin(), due.end());
    while (active.size() + waiting.size() < places && !ready.empty()) {
      size_t i = ready.front();
      ready.pop_front();
      if (Status s = start(i); !s.ok()) finish(i, std::move(s));
    }

    int running = 0;
    curl.multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl.multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      curl.multi_remove_handle(multi, t->easy);
      bool retry = false;
      Status outcome = judge(*t, msg->data.result, &retry);
      const size_t i = t->index;
      if (retry) {
        Request& r = requests[i];
        const int retries = r.attempts - 1;
        const milliseconds pause = std::min<milliseconds>(
            options_.firstBackoff * (int64_t{1} << std::min(retries, 20)), options_.maxBackoff);
        r.paused += pause;
        ++retried;
        retriedSinceReport = true;
        waiting.emplace(Clock::now() + pause, i);
      } else {
        finish(i, std::move(outcome));
      }
    }
    if (remaining == 0) break;

    now = Clock::now();
    const auto silence = std::chrono::duration_cast<milliseconds>(now - heard);
    if (options_.stopAfterSilence.count() > 0 && silence >= options_.stopAfterSilence) {
      giveUp();
      break;
    }
    if (options_.report && (retriedSinceReport || silence >= options_.quietBeforeReport) &&
        (!lastReport_ || now - *lastReport_ >= options_.reportEvery)) {
      lastReport_ = now;
      retriedSinceReport = false;
      BatchReport report;
      report.inFlight = static_cast<int64_t>(active.size());
      report.retrying = static_cast<int64_t>(waiting.size());
      report.notStarted = static_cast<int64_t>(ready.size());
      report.retried = retried;
      report.failed = failed;
      report.silence = silence;
      options_.report(report);
    }
    if (!ready.empty() && active.size() + waiting.size() < places) continue;

    // Wake for the next pause's end or the silence limit, at the latest
    // after a second.
    milliseconds wait{1000};
    if (!waiting.empty()) {
      wait = std::min(wait, std::chrono::duration_cast<milliseconds>(waiting.begin()->first - now));
    }
    if (options_.stopAfterSilence.count() > 0) {
      wait = std::min(wait, options_.stopAfterSilence - silence);
    }
    curl.multi_poll(multi, nullptr, 0, static_cast<int>(std::max<int64_t>(0, wait.count())),
                    nullptr);
  }
  return outcomes;
}

}  // namespace bp::s3
