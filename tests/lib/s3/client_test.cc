// Copyright 2026 The bucketpress Authors.
//
// The S3 client against a real local server (s3rver, with Signature Version
// 4 checked): uploads, paged listings, deletes, error texts and retries.

#include "lib/s3/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lib/s3/digest.h"
#include "tests/proxy.h"
#include "tests/s3server.h"
#include "tests/testutil.h"

namespace bp::s3 {
namespace {

using testing::S3Server;
using testing::TempDir;

// Encoding works byte by byte with uppercase hex digits, so the two UTF-8 bytes of é become
// %C3%A9. A space turns into %20 and not "+", and a literal "%" is itself encoded, to %25.
TEST(UriEncodeTest, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in;
    // True leaves "/" as it is, so that a key keeps its path segments; false turns it into %2F.
    bool keepSlash;
    std::string want;
  };
  const Case cases[] = {
      {"", false, ""},
      {"abc-XYZ_0.9~", false, "abc-XYZ_0.9~"},
      {"a b+c&d=e%f", false, "a%20b%2Bc%26d%3De%25f"},
      {"sites/a/x.html", false, "sites%2Fa%2Fx.html"},
      {"sites/a/x.html", true, "sites/a/x.html"},
      {"caf\xC3\xA9", true, "caf%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(uriEncode(c.in, c.keepSlash), c.want) << c.in;
}

// Compares the digests with published values in both text forms: the 16 bytes of an MD5 are 32 hex
// digits, or 24 base64 characters including the "==" padding.
TEST(DigestTest, KnownValues) {
  EXPECT_EQ(hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(base64(md5("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  TempDir dir;
  std::string big(200000, 'x');  // more than one read
  testing::writeFile(dir.file("f"), big);
  Result<Md5> fromFile = md5OfFile(dir.file("f"));
  ASSERT_TRUE(fromFile.ok());
  // The digest built up while reading the file must equal the one taken over the whole text in
  // memory, which fails if a block is skipped, repeated or cut short.
  EXPECT_EQ(*fromFile, md5(big));
  Result<Md5> missing = md5OfFile(dir.file("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(),
            "open " + dir.file("none") + ": no such file or directory");
}

// A variable that is set but empty counts as missing, just like an unset one. The message changes
// to the plural when both are absent.
TEST(CredentialsTest, NamesTheMissingVariables) {
  struct Case {
    // A null pointer means the variable is unset, the empty string that it is set to nothing.
    const char* id;
    const char* secret;
    std::string want;  // empty: ok
  };
  const Case cases[] = {
      {"id", "secret", ""},
      {nullptr, "secret", "the environment variable AWS_ACCESS_KEY_ID is not set"},
      {"id", "", "the environment variable AWS_SECRET_ACCESS_KEY is not set"},
      {nullptr, nullptr,
       "the environment variables AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set"},
  };
  for (const Case& c : cases) {
    // Both variables are set or removed in every round, so no case sees what the one before left
    // behind. The 1 makes setenv replace an existing value.
    c.id ? setenv("AWS_ACCESS_KEY_ID", c.id, 1) : unsetenv("AWS_ACCESS_KEY_ID");
    c.secret ? setenv("AWS_SECRET_ACCESS_KEY", c.secret, 1) : unsetenv("AWS_SECRET_ACCESS_KEY");
    Result<Credentials> got = credentialsFromEnvironment();
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got->accessKeyId, "id");
      EXPECT_EQ(got->secretAccessKey, "secret");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.status().message(), c.want);
    }
  }
  // The environment belongs to the whole process, so the variables are removed again before other
  // tests run.
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
}

// Gives each test its own server, in its own temporary directory, so stored objects, the request
// log and the counts of forced failures start afresh.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    S3Server::Options options;
    // The one bucket that exists; a listing of another name must fail with NoSuchBucket.
    options.buckets = {"bkt"};
    // The number before the colon says how many requests under that path are refused before they
    // are let through. With three attempts, two refusals are survived and five are not.
    options.failFirst = {"2:/bkt/flaky/", "5:/bkt/broken/"};
    BP_START_S3SERVER(server_, options, dir_.file("server"));
  }

  ClientOptions clientOptions() const {
    ClientOptions o;
    // The endpoint is given with a slash at its end, yet the server's log must show "/bkt/..."
    // paths, so the client has to join the two without doubling it.
    o.endpoint = server_->endpoint() + "/";
    // Taken from default server options; SetUp leaves the key id and secret unchanged, so both
    // sides agree on them.
    o.credentials = {S3Server::Options().keyId, S3Server::Options().secret, ""};
    o.concurrency = 4;
    // A short first pause keeps the tests that retry fast.
    o.firstBackoff = std::chrono::milliseconds(10);
    return o;
  }

  // Writes `content` as a local file and returns the upload of it to `key`.
  Upload file(const std::string& key, const std::string& content) {
    // Files are named by a counter and not by key, since keys here contain slashes and special
    // characters and two uploads must not share a file.
    std::string path = dir_.file("files/" + std::to_string(files_++));
    testing::writeFile(path, content);
    return Upload{key, path, "text/plain; charset=utf-8", ""};
  }

  // Lists a prefix as a map from key to etag, which makes comparisons independent of the order the
  // server returns. It uses EXPECT because a fatal assertion cannot be used in a function that
  // returns a value; after a failed listing the map is empty.
  std::map<std::string, std::string> listing(Client& client, const std::string& prefix) {
    Result<std::vector<ObjectInfo>> got = client.list("bkt", prefix);
    EXPECT_TRUE(got.ok()) << got.status().message();
    std::map<std::string, std::string> etags;
    if (got.ok()) {
      for (const ObjectInfo& o : *got) etags[o.key] = o.etag;
    }
    return etags;
  }

  // Declared before server_ and therefore destroyed after it: the server must be gone before the
  // directory it works in is removed.
  TempDir dir_;
  std::unique_ptr<S3Server> server_;
  int files_ = 0;
};

// Takes keys through upload, listing and deletion, and compares the complete listing each time, so
// that a wrongly encoded key shows up as a different name.
TEST_F(ClientTest, PutListAndDeleteKeysOfEveryKind) {
  ClientOptions options = clientOptions();
  // Six of the uploads are under "site/", so with two keys a page the first listing needs at least
  // three pages, joined by the client.
  options.listPageSize = 2;  // the listing takes several pages
  Client client(options);
  // Keys whose bytes need encoding in the path and in the listing's query.
  const std::vector<Upload> uploads = {
      file("site/index.html", "<p>index</p>"),
      file("site/a b&c=d+e%f.html", "odd"),
      file("site/caf\xC3\xA9~.html", "accent"),
      file("site/sub/deep.txt", ""),
      file("site/x.js", "js"),
      file("other/x.js", "elsewhere"),
      file("site/big.bin", std::string(1500000, 'b')),  // more than libcurl sends unasked
  };
  std::vector<size_t> doneOrder;
  // The callback receives the index of the upload that finished. Up to four run at once, so the
  // order is not fixed and only the number of calls is checked. It appends without a lock and so
  // relies on put() not running callbacks concurrently.
  std::vector<Status> put =
      client.put("bkt", uploads, [&](size_t i, const Status&) { doneOrder.push_back(i); });
  for (const Status& s : put) EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(doneOrder.size(), uploads.size());

  std::map<std::string, std::string> want;
  for (const Upload& u : uploads) {
    // For these plain uploads the etag is the hex MD5 of the content, so equal maps prove that the
    // bytes arrived as well as the names.
    if (u.key.starts_with("site/")) want[u.key] = hex(md5(testing::readFile(u.path)));
  }
  EXPECT_EQ(listing(client, "site/"), want);

  // The last key was not uploaded: deleting an absent key must count as success.
  const std::vector<std::string> gone = {"site/a b&c=d+e%f.html", "site/x.js",
                                         "site/never-there.html"};
  for (const Status& s : client.remove("bkt", gone)) EXPECT_TRUE(s.ok()) << s.message();
  want.erase("site/a b&c=d+e%f.html");
  want.erase("site/x.js");
  EXPECT_EQ(listing(client, "site/"), want);
  EXPECT_EQ(listing(client, "other/").size(), 1u);
  // A prefix without objects gives a successful, empty result and not an error, as listing()
  // checks the status too.
  EXPECT_TRUE(listing(client, "nothing/").empty());

  // What the server stored: the content type sent.
  bool sawType = false;
  // A log line holds method, path, status and content type. The prefix picks out the one upload,
  // and the full line is then compared.
  for (const std::string& line : server_->requests()) {
    if (line.starts_with("PUT /bkt/site/index.html 200")) {
      EXPECT_EQ(line, "PUT /bkt/site/index.html 200 text/plain; charset=utf-8");
      sawType = true;
    }
  }
  // Without this the loop would pass even if no line matched.
  EXPECT_TRUE(sawType);
}

TEST_F(ClientTest, ErrorsNameBucketKeyCodeAndMessageButNoSecret) {
  ClientOptions wrongSecret = clientOptions();
  // Only the secret changes. The key id is still known to the server, so the failure is about the
  // signature and not about an unknown key.
  wrongSecret.credentials.secretAccessKey = "not-the-secret-77aa";
  Client client(wrongSecret);
  std::vector<Upload> uploads = {file("k/page.html", "x")};
  std::vector<Status> put = client.put("bkt", uploads);
  ASSERT_FALSE(put[0].ok());
  // Comparing the whole text also proves that the secret does not appear in it.
  EXPECT_EQ(put[0].message(),
            "upload of \"k/page.html\" to bucket \"bkt\" failed: SignatureDoesNotMatch: The "
            "request signature we calculated does not match the signature you provided. Check "
            "your key and signing method. (HTTP 403)");
  EXPECT_EQ(client.requestsSent(), 1);  // a 4xx is not tried again

  Client good(clientOptions());
  Result<std::vector<ObjectInfo>> noBucket = good.list("no-such-bucket", "p/");
  ASSERT_FALSE(noBucket.ok());
  EXPECT_EQ(noBucket.status().message(),
            "listing bucket \"no-such-bucket\" under \"p/\" failed: NoSuchBucket: The specified "
            "bucket does not exist (HTTP 404)");

  // Built by hand instead of with file(), because the local file must not exist. The message then
  // carries the system's reason and no HTTP status.
  std::vector<Upload> missingFile = {Upload{"k/gone.html", dir_.file("gone"), "text/html", ""}};
  std::vector<Status> failed = good.put("bkt", missingFile);
  ASSERT_FALSE(failed[0].ok());
  EXPECT_EQ(failed[0].message(), "upload of \"k/gone.html\" to bucket \"bkt\" failed: open " +
                                     dir_.file("gone") + ": no such file or directory");
}

TEST_F(ClientTest, RetriesServerErrorsWithBackOff) {
  ClientOptions options = clientOptions();
  // The limit counts the first try: with two refusals, the third and last attempt succeeds.
  options.maxAttempts = 3;
  Client client(options);
  std::vector<Upload> uploads = {file("flaky/a.html", "a"), file("steady/b.html", "b")};
  std::vector<Status> put = client.put("bkt", uploads);
  EXPECT_TRUE(put[0].ok()) << put[0].message();
  EXPECT_TRUE(put[1].ok()) << put[1].message();
  // Read before the listing below, which sends a request of its own. Three tries for a.html and
  // one for b.html make 4.
  EXPECT_EQ(client.requestsSent(), 4);  // a.html twice refused, then sent
  EXPECT_EQ(listing(client, "flaky/").size(), 1u);

  Client giveUp(options);
  std::vector<Upload> broken = {file("broken/a.html", "a")};
  std::vector<Status> failed = giveUp.put("bkt", broken);
  ASSERT_FALSE(failed[0].ok());
  // The number of tries is named because the request was repeated; the refused signature in the
  // test above failed at once and its message has no such part.
  EXPECT_EQ(failed[0].message(),
            "upload of \"broken/a.html\" to bucket \"bkt\" failed after 3 tries: InternalError: "
            "We encountered an internal error. Please try again. (HTTP 500)");
}

using StallingProxy = testing::LoopbackProxy;

// A server that stops answering holds a request no longer than the stall
// timeout: the try fails, and the retry on a new connection goes through.
TEST_F(ClientTest, AStalledAnswerIsGivenUpAndTriedAgain) {
  StallingProxy proxy(server_->endpoint(), {.held = 1});
  ClientOptions options = clientOptions();
  options.endpoint = proxy.endpoint();
  // One request at a time makes it certain that the first upload meets the stall and the second
  // waits for its retry.
  options.concurrency = 1;
  options.stallTimeout = std::chrono::seconds(1);
  Client client(options);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Upload> uploads = {file("stall/a.html", "a"), file("stall/b.html", "b")};
  std::vector<Status> put = client.put("bkt", uploads);
  for (const Status& s : put) EXPECT_TRUE(s.ok()) << s.message();
  // A generous bound: one stall of 1 s and a 10 ms pause are expected, so reaching it means the
  // stall was not cut off.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::hangTimeout(std::chrono::seconds(10)));
  EXPECT_EQ(client.requestsSent(), 3);  // the stalled try and two that went through
  // A lower bound, since the number of connections beyond the stalled one and its replacement
  // depends on reuse.
  EXPECT_GE(proxy.connections(), 2);
  EXPECT_EQ(listing(client, "stall/").size(), 2u);
}

// A server that stops answering altogether (it takes connections and says
// nothing) ends the batch after stopAfterSilence: every request fails, and
// later calls send nothing.
TEST_F(ClientTest, ASilentServerStopsTheClient) {
  // Far more than the test sends, so no request gets an answer.
  StallingProxy proxy(server_->endpoint(), {.held = 1000});
  ClientOptions options = clientOptions();
  options.endpoint = proxy.endpoint();
  // Fewer slots than uploads: two are under way when the client stops, and the third is still
  // waiting.
  options.concurrency = 2;
  options.stopAfterSilence = std::chrono::seconds(1);
  Client client(options);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Upload> uploads = {file("quiet/a.html", "a"), file("quiet/b.html", "b"),
                                       file("quiet/c.html", "c")};
  std::vector<size_t> done;
  std::vector<Status> put =
      client.put("bkt", uploads, [&](size_t i, const Status&) { done.push_back(i); });
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            testing::hangTimeout(std::chrono::seconds(5)));
  EXPECT_TRUE(client.stopped());
  EXPECT_EQ(client.stopReason(), proxy.endpoint() + " has not answered for 1 s");
  EXPECT_EQ(put[0].message(), "upload of \"quiet/a.html\" to bucket \"bkt\" abandoned: " +
                                  proxy.endpoint() + " has not answered for 1 s");
  for (const Status& s : put) EXPECT_FALSE(s.ok());
  EXPECT_EQ(done.size(), 3u);
  EXPECT_EQ(client.requestsSent(), 2);  // the third was never sent

  // Once stopped, the client refuses new calls with the same reason, worded "not sent" instead of
  // "abandoned". The unchanged request count below confirms it.
  Result<std::vector<ObjectInfo>> later = client.list("bkt", "");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.status().message(), "listing bucket \"bkt\" under \"\" not sent: " +
                                          proxy.endpoint() + " has not answered for 1 s");
  EXPECT_EQ(client.requestsSent(), 2);
}

// Retries are reported, at most once per reportEvery; a server that answers,
// however slowly, never stops the client.
TEST_F(ClientTest, RetriesAreReportedAndAnswersKeepTheClientGoing) {
  ClientOptions options = clientOptions();
  options.maxAttempts = 3;
  // Much longer than the test takes, so the client has no cause to stop while the server answers.
  options.stopAfterSilence = std::chrono::seconds(30);
  std::vector<BatchReport> reports;
  // The callback refers to "reports", which is declared before the client and so outlives it.
  options.report = [&](const BatchReport& r) { reports.push_back(r); };
  Client client(options);
  std::vector<Upload> uploads = {file("flaky/a.html", "a"), file("steady/b.html", "b")};
  for (const Status& s : client.put("bkt", uploads)) EXPECT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(reports.size(), 1u);  // the second retry came within reportEvery of the first
  // The report is made at the first retry and counts what happened up to then, hence 1, although
  // a.html is retried twice.
  EXPECT_EQ(reports[0].retried, 1);
  EXPECT_EQ(reports[0].failed, 0);
  EXPECT_GE(reports[0].retrying, 1);
  EXPECT_FALSE(client.stopped());
}

// A refused connection is tried again for unreachableRetryFor, its pauses
// doubling, then reported with the number of tries; other failures keep
// maxAttempts.
TEST(ClientConnectionTest, RetriesARefusedConnectionForAWhileThenReportsIt) {
  ClientOptions options;
  options.endpoint = "http://127.0.0.1:1";  // nothing listens on port 1
  options.credentials = {"id", "secret", ""};
  // Lower than the six tries expected below, which shows that this limit does not apply to refused
  // connections.
  options.maxAttempts = 2;
  options.firstBackoff = std::chrono::milliseconds(1);
  // The first four pauses add up to 15 ms, still under 20, so a fifth is taken; that brings the
  // total to 31 ms and ends the retries. Five pauses lie between six tries.
  options.unreachableRetryFor = std::chrono::milliseconds(20);  // pauses 1, 2, 4, 8, 16 ms
  Client client(options);
  Result<std::vector<ObjectInfo>> got = client.list("bkt", "");
  ASSERT_FALSE(got.ok());
  // Only the start is compared, because the rest is the connection error's own wording.
  EXPECT_TRUE(got.status().message().starts_with(
      "listing bucket \"bkt\" under \"\" failed after 6 tries: "))
      << got.status().message();
  EXPECT_EQ(client.requestsSent(), 6);
  // Giving up on a refused connection fails this request but does not stop the client, unlike a
  // server that stays silent.
  EXPECT_FALSE(client.stopped());
}

}  // namespace
}  // namespace bp::s3
