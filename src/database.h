// Copyright 2026 The bucketpress Authors.
//
// The article source: the Article and Image records, and the stream that
// reads every qualifying row of the `posts` table of the data folder's SQLite
// files and hands them, one by one, to the export driver. It uses the
// project unit (the data folder lies under the project root) and lib/.

#ifndef BUCKETPRESS_SRC_DATABASE_H_
#define BUCKETPRESS_SRC_DATABASE_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/base/queue.h"
#include "lib/base/recycler.h"
#include "lib/base/status.h"

namespace bp {

/// One image of a post; JSON keys "image_url" and "title".
struct Image {
  std::string ImageURL;
  std::string Title;

  bool operator==(const Image&) const = default;
};

/// Makes `images` `n` long. The images it drops wait, with their strings'
/// storage, for the next list of this thread that grows: lists of images
/// grow and shrink from row to row and page to page, and each new image
/// would otherwise allocate its two strings again. An image it adds may
/// hold an earlier image's texts; the caller assigns both fields.
void resizeImages(std::vector<Image>* images, size_t n);

/// One post as streamed from the `posts` table.
struct Article {
  int64_t ID = 0;
  std::string Keyword;
  std::string Slug;
  std::vector<Image> Images;
  std::string AITitle;  // empty when the column is NULL
  std::string AIContent;
  std::string CreatedAt;  // RFC 3339 when read from a DATE/DATETIME/TIMESTAMP column
  /// articleDigest of the fields above, taken by the stream as it reads the
  /// row (the text is then in the cache, and the stream's thread has time
  /// to spare); 0 in an article made otherwise.
  uint64_t Digest = 0;

  bool operator==(const Article&) const = default;
};

/// A 64-bit hash of every field of `a` but the id and the Digest, and of
/// today's date when CreatedAt gives none (the page then shows today's):
/// two articles with the same digest make the same page, given the same site
/// and related list. Never 0. `scratch` is a buffer the caller keeps from
/// call to call.
uint64_t articleDigest(const Article& a, std::string* scratch);

/// `a`'s Digest, or its articleDigest when it has none.
inline uint64_t digestOf(const Article& a, std::string* scratch) {
  return a.Digest != 0 ? a.Digest : articleDigest(a, scratch);
}

/// The single value that ends a stream: ok, or the error that stopped it.
using Completion = Status;

/// The SQLite files (".db", ".sqlite", any letter case) of `dataFolder`
/// (resolved under the project root), in file-name byte order: those
/// streamArticles reads. An error naming the folder when it cannot be listed.
Result<std::vector<std::string>> databaseFiles(const std::string& dataFolder);

/// The problem of a data folder without a database file: "no database file
/// (*.db) in <folder>", followed by the files there that look like SQLite
/// databases (by their extension, such as .sqlite3, or their header) and
/// that only .db and .sqlite files are read.
std::string noDatabaseMessage(const std::string& dataFolder);

/// The rows of the posts tables of the data folder's databases, and of them
/// those the stream leaves out, each for the first reason that applies.
struct PostsRows {
  int64_t rows = 0;
  int64_t withoutImages = 0;   // images NULL, empty or []
  int64_t withoutContent = 0;  // with images, but ai_content NULL, empty or only spaces
};

/// Counts the rows of the posts tables of every database file of
/// `dataFolder`, for a run that found no article to say why. An error names
/// the file that could not be read.
Result<PostsRows> countPostsRows(const std::string& dataFolder);

/// The note for a stream that found no article (without "bucketpress: "):
/// how many rows were read and why each was left out.
std::string noArticleNote(const PostsRows& rows);

/// The part of the stream that a run reads in full, for a run that exports
/// only some of the chunks: runs of consecutive positions among the
/// qualifying rows (0 the first, counted across the files). The rows in
/// between are passed over by their id alone: the database tells which rows
/// qualify without the stream converting, decoding or handing over any.
struct StreamShare {
  struct Run {
    int64_t begin = kNone;  // first position of the run
    int64_t end = kNone;    // one past its last
  };
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

  /// The first run that ends after position `pos` ({kNone, kNone}: none).
  std::function<Run(int64_t pos)> nextRun;
  /// After the last run, the remaining rows are counted (by id) rather than
  /// left unread.
  bool countRest = false;
  /// Set by the stream before it sends its completion: the positions it
  /// went through, rows read and passed over alike.
  int64_t positions = 0;
};

/// Streams every qualifying article of the SQLite files (".db", ".sqlite") in
/// `dataFolder` (resolved under the project root), in file-name byte order and
/// ascending id, paging by cursor with `batchSize` rows per query. Sends each
/// article on `out`, then puts exactly one completion value on `errChan` and
/// closes `out`, on every path. Runs on the calling thread; the driver gives it
/// a thread of its own. `batchSize` must not be negative. With `spares`, each
/// row is read into an article taken from it, whose storage is reused; an
/// article the stream drops is forgotten there. With `share`, only the rows
/// of its runs are sent; an error in a row passed over other than in its id
/// goes unnoticed.
void streamArticles(const std::string& dataFolder, int64_t batchSize, BoundedQueue<Article>& out,
                    BoundedQueue<Completion>& errChan, Recycler<Article>* spares = nullptr,
                    StreamShare* share = nullptr);

/// Decodes the JSON text of the images column. Any fault (not an array, an
/// element that is not an object, a member that is neither a string nor null,
/// malformed JSON) gives an empty list; so does the text null.
std::vector<Image> decodeImages(std::string_view json);

/// decodeImages into `*images`, reusing the storage of its entries.
void decodeImagesInto(std::string_view json, std::vector<Image>* images);

/// Converts a text stored in a DATE, DATETIME or TIMESTAMP column to RFC 3339
/// ("2024-03-05 10:30:00" gives "2024-03-05T10:30:00Z"); a text that fits none
/// of the accepted forms is returned unchanged.
std::string normalizeStoredTime(std::string_view text);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_DATABASE_H_
