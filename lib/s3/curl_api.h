// Copyright 2026 The bucketpress Authors.
//
// The functions of libcurl the client calls, loaded when the first client is
// made instead of at program start. libcurl and the libraries it brings in
// (TLS, Kerberos, LDAP, SSH and others) take about 5 MB of memory and several
// milliseconds to load and link; a run that deploys nothing never needs them.

#ifndef BUCKETPRESS_LIB_S3_CURL_API_H_
#define BUCKETPRESS_LIB_S3_CURL_API_H_

#include "lib/base/status.h"

#include <curl/curl.h>

namespace bp::s3 {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_cleanup) multi_cleanup;
};

/// libcurl's functions, the library loaded and initialised on the first call
/// (thread-safe); or why it could not be, the same on every call.
Result<const CurlApi*> curlApi();

}  // namespace bp::s3

#endif  // BUCKETPRESS_LIB_S3_CURL_API_H_
