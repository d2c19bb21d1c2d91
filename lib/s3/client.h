// Copyright 2026 The bucketpress Authors.
//
// A client of the S3 object-storage API over libcurl: lists the objects under
// a key prefix (ListObjectsV2, every page), uploads files (PutObject) and
// deletes objects (DeleteObject), with path-style addresses
// ("<endpoint>/<bucket>/<key>"). Requests are signed by libcurl's AWS
// Signature Version 4 support. Uploads and deletes run several at a time on
// libcurl's multi interface, on the calling thread.
//
// A request that meets a 5xx answer, a throttling answer or an answer that
// stalls is tried again after a pause that doubles each time, up to
// ClientOptions::maxAttempts tries; one whose connection is refused or
// dropped is tried again for as long as ClientOptions::unreachableRetryFor,
// so that a server restarting meanwhile loses nothing. A request waiting
// for its retry keeps its place among the `concurrency` in flight: a server
// in trouble gets no more requests than a healthy one. Any other failure is
// final at once. Error texts name the operation, the bucket and the key, and
// the server's error code and message; they never contain the credentials.
//
// A server that stops answering altogether (its process stopped, while its
// kernel still accepts connections) is given up after
// ClientOptions::stopAfterSilence without an answer: every request in flight
// or not yet sent fails at once, and so does every later one (see
// stopped()).
//
// Thread safety: a Client is used by one thread at a time.

#ifndef BUCKETPRESS_LIB_S3_CLIENT_H_
#define BUCKETPRESS_LIB_S3_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/status.h"

namespace bp::s3 {

struct Credentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string sessionToken;  // empty: none sent
};

/// The credentials of the environment variables AWS_ACCESS_KEY_ID,
/// AWS_SECRET_ACCESS_KEY and (optional) AWS_SESSION_TOKEN. The error names
/// the variables that are missing or empty, never a value.
Result<Credentials> credentialsFromEnvironment();

/// The state of a batch of requests in trouble, for a line on a console.
struct BatchReport {
  int64_t inFlight = 0;    // sent and not answered yet
  int64_t retrying = 0;    // waiting for the pause before their next try
  int64_t notStarted = 0;  // not sent yet
  int64_t retried = 0;     // retries sent so far in the batch
  int64_t failed = 0;      // failed for good so far in the batch
  /// Since the last answer or byte received (or the batch's start).
  std::chrono::milliseconds silence{0};
};

struct ClientOptions {
  /// Origin of the API, with an optional path: "https://host[:port][/path]".
  /// Trailing "/" are ignored.
  std::string endpoint;
  /// The region the requests are signed for.
  std::string region = "us-east-1";
  Credentials credentials;
  /// Requests in flight at once. Less than 1 counts as 1.
  int concurrency = 16;
  /// Tries of one request, the first included. Less than 1 counts as 1.
  int maxAttempts = 5;
  /// The pause before the first retry; doubled before each further retry,
  /// never above maxBackoff.
  std::chrono::milliseconds firstBackoff{250};
  std::chrono::milliseconds maxBackoff{8000};
  /// Keys asked for per page of a listing (the server may send fewer).
  int listPageSize = 1000;
  /// A request that moves no byte for this long (a server that stopped
  /// answering) is given up and counts as a failed try. At least 1 s.
  std::chrono::seconds stallTimeout{60};
  /// A request whose connection is refused or dropped (a server down or
  /// restarting) is tried again while its pauses so far add up to less
  /// than this: with the pauses above, 9 tries over about 32 s.
  std::chrono::milliseconds unreachableRetryFor{30000};
  /// When requests are outstanding and none has had an answer, nor received
  /// a byte of one, for this long, the client stops (see Client::stopped).
  /// Zero: never.
  std::chrono::milliseconds stopAfterSilence{0};
  /// While requests are retried, or none has been answered for
  /// `quietBeforeReport`, `report` is called with the state of the batch, at
  /// most once per `reportEvery` over the client's life.
  std::chrono::milliseconds reportEvery{30000};
  std::chrono::milliseconds quietBeforeReport{10000};
  std::function<void(const BatchReport&)> report;
};

/// One object of a listing.
struct ObjectInfo {
  std::string key;
  /// The entity tag without its quotes, in lower case: the hex MD5 of the
  /// content for an object uploaded in one piece.
  std::string etag;
  int64_t size = 0;
};

/// One file to upload.
struct Upload {
  std::string key;
  std::string path;          // the local file sent as the object's content
  std::string contentType;   // sent as Content-Type
  std::string cacheControl;  // sent as Cache-Control unless empty
};

/// Called on the calling thread when request `index` of a batch has ended,
/// with its final outcome.
using DoneCallback = std::function<void(size_t index, const Status& outcome)>;

struct CurlApi;

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Every object of `bucket` whose key begins with `prefix`, in key order,
  /// read page by page until the listing ends.
  Result<std::vector<ObjectInfo>> list(std::string_view bucket, std::string_view prefix);

  /// Uploads every file of `uploads` to `bucket`, `concurrency` at a time.
  /// Each file is read when its upload starts and sent with its MD5 in
  /// Content-MD5, so that the server refuses a damaged body. Returns one
  /// outcome per upload, in the same order.
  std::vector<Status> put(std::string_view bucket, std::span<const Upload> uploads,
                          const DoneCallback& done = {});

  /// Deletes the objects `keys` of `bucket`, `concurrency` at a time. An
  /// object that is already gone counts as deleted. Returns one outcome per
  /// key, in the same order.
  std::vector<Status> remove(std::string_view bucket, std::span<const std::string> keys,
                             const DoneCallback& done = {});

  /// Requests sent so far, retries included.
  int64_t requestsSent() const { return requestsSent_; }

  /// The endpoint as requests are sent to it, without trailing "/".
  const std::string& endpoint() const { return options_.endpoint; }

  /// Whether the server went silent for stopAfterSilence: the batch that
  /// met it failed every request not answered by then, and every later
  /// call fails every request without sending it.
  bool stopped() const { return !stopReason_.empty(); }
  /// Why, once stopped(): "<endpoint> has not answered for <n> s", with
  /// stopAfterSilence in seconds.
  const std::string& stopReason() const { return stopReason_; }

 private:
  struct Request;
  struct Transfer;

  // Runs `requests` to their final outcomes, at most `concurrency` at once.
  std::vector<Status> run(std::vector<Request>& requests, const DoneCallback& done);
  // libcurl's write callback: `out` is the Transfer.
  static size_t appendBody(char* data, size_t size, size_t count, void* out);

  ClientOptions options_;
  std::string sigv4_;              // the CURLOPT_AWS_SIGV4 parameter
  const CurlApi* curl_ = nullptr;  // libcurl, loaded with the first client
  Status unavailable_;             // why no request can be sent, if so
  void* multi_ = nullptr;          // CURLM*, kept so that connections are reused
  int64_t requestsSent_ = 0;
  std::string stopReason_;
  // When `report` was last called; none yet at first.
  std::optional<std::chrono::steady_clock::time_point> lastReport_;
};

/// `text` percent-encoded as in the signed parts of a request: every byte
/// but A-Z a-z 0-9 - _ . ~ becomes %XX (upper-case hex); "/" too unless
/// `keepSlash`.
std::string uriEncode(std::string_view text, bool keepSlash);

}  // namespace bp::s3

#endif  // BUCKETPRESS_LIB_S3_CLIENT_H_
