// Copyright 2026 The bucketpress Authors.

#include <gtest/gtest.h>

#include "src/project.h"

namespace bp {
namespace {

// Feeds JSON texts to decodeConfig and checks the Config it returns, or the status message when
// the text is refused, then checks how projectPath builds paths. Most inputs sit in tables that
// pair a text with the values it must give or with a part of its error. The path test works on
// shared state: setProjectRoot stores a root that later projectPath calls read, so the root has to
// be set before each group of expectations.
TEST(DecodeConfigTest, ReadsEveryKey) {
  Result<Config> c = decodeConfig(R"({
    "split_size": 250, "worker_count": 4, "template": "bento",
    "export_folder": "out", "data_folder": "data", "inject_folder": "inject",
    "storage_endpoint": "https://cdn.example.org//",
    "export": {"generate_sitemap": true, "generate_index": true, "generate_about": false,
               "related_articles_count": 3},
    "memory": {"batch_size": 1000}
  })");
  // An ASSERT, not an EXPECT: the lines below read the decoded value through ->, so the test has
  // to stop here when there is none.
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_EQ(c->SplitSize, 250);
  EXPECT_EQ(c->WorkerCount, 4);
  EXPECT_EQ(c->Template, "bento");
  EXPECT_EQ(c->ExportFolder, "out");
  EXPECT_EQ(c->DataFolder, "data");
  EXPECT_EQ(c->InjectFolder, "inject");
  // Both trailing slashes are dropped, not just one.
  EXPECT_EQ(c->StorageEndpoint, "https://cdn.example.org");
  EXPECT_TRUE(c->Export.GenerateSitemap);
  EXPECT_TRUE(c->Export.GenerateIndex);
  EXPECT_FALSE(c->Export.GenerateAbout);
  EXPECT_EQ(c->Export.RelatedCount, 3);
  EXPECT_EQ(c->Memory.BatchSize, 1000);
}

TEST(DecodeConfigTest, DeployGroup) {
  // An object with no deploy group still gives a filled Deploy. Two of its defaults are not zero,
  // 256 for MaxDeletes and 120 for StallSeconds, so a missing key differs from a key set to 0.
  Result<Config> absent = decodeConfig("{}");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->Deploy.Endpoint, "");
  EXPECT_EQ(absent->Deploy.Region, "");
  EXPECT_EQ(absent->Deploy.Concurrency, 0);
  EXPECT_FALSE(absent->Deploy.DeleteStale);
  EXPECT_EQ(absent->Deploy.MaxDeletes, 256);
  EXPECT_EQ(absent->Deploy.CacheControl, "");
  EXPECT_EQ(absent->Deploy.StallSeconds, 120);

  // The capital E in "Endpoint" must still match, and the unknown key "other" must be skipped
  // whole, array included, without an error.
  Result<Config> c = decodeConfig(R"({"deploy": {
    "Endpoint": "http://127.0.0.1:4568//", "region": "eu-west-1", "concurrency": 4,
    "delete_stale": true, "max_deletes": 0, "cache_control": "max-age=300", "stall_seconds": 5,
    "other": [1]}})");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_EQ(c->Deploy.Endpoint, "http://127.0.0.1:4568");
  EXPECT_EQ(c->Deploy.Region, "eu-west-1");
  EXPECT_EQ(c->Deploy.Concurrency, 4);
  EXPECT_TRUE(c->Deploy.DeleteStale);
  // An explicit 0 is kept and not replaced by the default of 256.
  EXPECT_EQ(c->Deploy.MaxDeletes, 0);
  EXPECT_EQ(c->Deploy.CacheControl, "max-age=300");
  EXPECT_EQ(c->Deploy.StallSeconds, 5);
}

// related_seed: absent, null and any int64 are told apart; zero is a seed.
TEST(DecodeConfigTest, RelatedSeed) {
  // The expected value is an optional, so a case can tell "no seed" from the seed 0. The last case
  // is the largest int64 and must come through exactly, without rounding through a double.
  const struct {
    const char* json;
    std::optional<int64_t> seed;
  } cases[] = {
      {"{}", std::nullopt},
      {R"({"export": {"related_seed": null}})", std::nullopt},
      {R"({"export": {"related_seed": 0}})", 0},
      {R"({"export": {"Related_Seed": -7}})", -7},
      {R"({"export": {"related_seed": 9223372036854775807}})", INT64_MAX},
  };
  for (const auto& c : cases) {
    Result<Config> got = decodeConfig(c.json);
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.status().message();
    EXPECT_EQ(got->Export.RelatedSeed, c.seed) << c.json;
  }
  // Three values that are no int64: a quoted number, a fraction, and 18446744073709551615, which
  // is 2^64 - 1 and would turn into -1 if it were wrapped instead of refused.
  for (const char* bad :
       {R"({"export": {"related_seed": "42"}})", R"({"export": {"related_seed": 4.2}})",
        R"({"export": {"related_seed": 18446744073709551615}})"}) {
    Result<Config> got = decodeConfig(bad);
    ASSERT_FALSE(got.ok()) << bad;
    // The message has to name the key, so that a user can find the bad value in the file.
    EXPECT_NE(got.status().message().find("field \"related_seed\""), std::string::npos)
        << got.status().message();
  }
}

// Keys match without regard to case, unknown keys are skipped at any depth, null leaves the value
// as it was, and of repeated keys the last one that is not null wins.
TEST(DecodeConfigTest, KeyMatchingNullsAndDuplicates) {
  // Split sizes 1, 2 and 3 under keys that differ only in case give 3, while 1 followed by null
  // stays 1. A repeated group is merged into the earlier one, not started afresh: batch_size 5
  // followed by an empty memory object is still 5.
  const struct {
    const char* json;
    // A negative split size such as -5 is accepted by the decoder; batch_size has a lower bound,
    // tested below.
    int64_t split;
    int64_t batch;
    const char* endpoint;
  } cases[] = {
      {"null", 0, 0, "https://storage.example.com"},
      {"{}", 0, 0, "https://storage.example.com"},
      {R"({"Split_Size": 100, "other": {"deep": [1, {"x": null}]}})", 100, 0,
       "https://storage.example.com"},
      {R"({"split_size": 1, "SPLIT_SIZE": 2, "split_size": 3})", 3, 0, "https://storage.example.com"},
      {R"({"split_size": 1, "split_size": null})", 1, 0, "https://storage.example.com"},
      {R"({"memory": null})", 0, 0, "https://storage.example.com"},
      {R"({"memory": {"batch_size": 5}, "memory": {}})", 0, 5, "https://storage.example.com"},
      {R"({"memory": {"Batch_Size": 7, "unknown": "x"}})", 0, 7, "https://storage.example.com"},
      {R"({"storage_endpoint": ""})", 0, 0, "https://storage.example.com"},
      {R"({"storage_endpoint": "http://127.0.0.1:8000/"})", 0, 0, "http://127.0.0.1:8000"},
      {" \n{\"split_size\": -5}\t\n", -5, 0, "https://storage.example.com"},
      {R"({"split_size": 9223372036854775807})", INT64_MAX, 0, "https://storage.example.com"},
  };
  for (const auto& c : cases) {
    Result<Config> got = decodeConfig(c.json);
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.status().message();
    EXPECT_EQ(got->SplitSize, c.split) << c.json;
    EXPECT_EQ(got->Memory.BatchSize, c.batch) << c.json;
    // Checked for every case, so a text that does not mention the endpoint also proves that its
    // default survives.
    EXPECT_EQ(got->StorageEndpoint, c.endpoint) << c.json;
  }
}

TEST(DecodeConfigTest, RejectsWrongKindsAndBadText) {
  // Integers are judged by how they are written: 100.0 and 5e3 are whole numbers but are refused
  // for their point and exponent. 9223372036854775808 is one above the largest int64. The range
  // rules run on values of the right type: max_deletes may be 0 but not -1, and stall_seconds
  // starts at 1. A byte-order mark, a second value and a trailing comma are all errors in the text
  // itself.
  const struct {
    const char* json;
    const char* message;  // a part of the error text
  } cases[] = {
      {R"({"split_size": "100"})", "cannot unmarshal string into field \"split_size\" of type int64"},
      {R"({"split_size": 100.0})", "cannot unmarshal number 100.0 into field \"split_size\""},
      {R"({"split_size": 5e3})", "cannot unmarshal number 5e3"},
      {R"({"split_size": 9223372036854775808})", "cannot unmarshal number 9223372036854775808"},
      {R"({"split_size": 1e400})", ""},
      {R"({"template": 5})", "cannot unmarshal number into field \"template\" of type string"},
      {R"({"export": {"generate_sitemap": "true"}})", "of type bool"},
      {R"({"export": {"generate_sitemap": 1}})", "of type bool"},
      {R"({"export": []})", "cannot unmarshal array into field \"export\" of type object"},
      {R"({"memory": 5})", "of type object"},
      {"[1]", "cannot unmarshal array into a configuration object"},
      {"\"x\"", "cannot unmarshal string"},
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"\xEF\xBB\xBF{}", "invalid character"},
      {"{} {}", "syntax error"},
      {"{\"a\":1,}", "syntax error"},
      {R"({"memory": {"batch_size": -1}})", "memory.batch_size must not be negative (got -1)"},
      {R"({"deploy": {"max_deletes": -1}})", "deploy.max_deletes must not be negative (got -1)"},
      {R"({"deploy": {"stall_seconds": 0}})", "deploy.stall_seconds must be at least 1 (got 0)"},
      {R"({"deploy": {"concurrency": "8"}})", "field \"concurrency\" of type int64"},
      {R"({"deploy": {"delete_stale": "yes"}})", "field \"delete_stale\" of type bool"},
      {R"({"deploy": true})", "cannot unmarshal bool into field \"deploy\" of type object"},
  };
  for (const auto& c : cases) {
    Result<Config> got = decodeConfig(c.json);
    ASSERT_FALSE(got.ok()) << c.json;
    // Only a part of the message is compared, so a case can pin the words that matter to it and
    // leave the rest free.
    EXPECT_NE(got.status().message().find(c.message), std::string::npos)
        << c.json << " gave: " << got.status().message();
  }
  // A NUL byte ends nothing: what follows it is still text after the value.
  Result<Config> nul = decodeConfig(std::string_view("{\"split_size\": 5}\0garbage", 25));
  ASSERT_FALSE(nul.ok());
  // The length 25 is passed by hand because a view built from the bare literal would end at the
  // NUL. The object fills bytes 0 to 16, so the NUL is byte 17, and it is reported in escaped
  // form.
  EXPECT_EQ(nul.status().message(), "invalid character '\\x00' at byte 17");
}

// The parts are joined to the root first and cleaned afterwards, which is why a leading slash does
// not restart the path and why ".." can climb above the root.
TEST(ProjectPathTest, JoinsUnderTheRoot) {
  setProjectRoot("/srv/project");
  EXPECT_EQ(projectPath({"config.json"}), "/srv/project/config.json");
  EXPECT_EQ(projectPath({"/etc/passwd"}), "/srv/project/etc/passwd");  // absolute stays under
  EXPECT_EQ(projectPath({"../maps.csv"}), "/srv/maps.csv");
  // Empty parts add nothing, and "./a//b.gohtml" is cleaned to "a/b.gohtml".
  EXPECT_EQ(projectPath({"", "templates", "./a//b.gohtml"}), "/srv/project/templates/a/b.gohtml");
  EXPECT_EQ(projectPath({""}), "/srv/project");
  // The root is shared by the whole process, so this value also stays in force after the test
  // ends.
  setProjectRoot("");
  EXPECT_EQ(projectPath({"data", "x.db"}), "data/x.db");  // relative to the working directory
}

}  // namespace
}  // namespace bp
