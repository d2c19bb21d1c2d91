#!/usr/bin/env bash
# Writes the man page bucketpress(1): the options as the tool's own -h lists
# them, and the keys of config.json and the exit statuses as the README's
# tables give them, so that the page says what the tool and the README say.
#   packaging/manpage.sh BINARY README.md VERSION OUT
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 BINARY README.md VERSION OUT" >&2; exit 2; }
binary="$1" readme="$2" version="$3" out="$4"

# Markdown of a table cell or line to roff: backslashes and dashes escaped,
# `code` in bold, *words* in italics, links reduced to their text.
to_roff='
function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  gsub(/\[([^]]*)\]\([^)]*\)/, "&", s)
  while (match(s, /`[^`]*`/)) s = substr(s, 1, RSTART - 1) "\\fB" substr(s, RSTART + 1, RLENGTH - 2) "\\fR" substr(s, RSTART + RLENGTH)
  while (match(s, /\*[A-Za-z][^*]*\*/)) s = substr(s, 1, RSTART - 1) "\\fI" substr(s, RSTART + 1, RLENGTH - 2) "\\fR" substr(s, RSTART + RLENGTH)
  sub(/^[.\047]/, "\\\\\\&&", s)
  return s
}'

# The rows of the first table after the heading $1 of the README, as
# "cell<TAB>cell<TAB>..." lines, the header row and the rule left out.
table() {
  awk -v heading="$1" '
    $0 == heading {inside = 1; next}
    inside && /^#/ {exit}
    inside && /^\|/ {rows++; if (rows > 2) print; seen = 1; next}
    inside && seen {exit}' "$readme" |
    sed -e 's/^| *//' -e 's/ *|$//' -e 's/ *| */\t/g'
}

usage="$("$binary" -h 2>&1 || true)"
grep -q '^Usage of ' <<<"$usage" || { echo "$binary -h printed no usage" >&2; exit 1; }

{
  printf '.TH BUCKETPRESS 1 "" "bucketpress %s" "User Commands"\n' "$version"
  printf '.SH NAME\nbucketpress \\- export articles from SQLite files into static web sites, one per storage bucket\n'
  printf '.SH SYNOPSIS\n.B bucketpress\n[\\fIoptions\\fR]\n'
  cat <<'ROFF'
.SH DESCRIPTION
.B bucketpress
reads the articles of the \fBposts\fR table of the SQLite files in the data folder,
cuts them into chunks of \fIsplit size\fR articles and writes each chunk as one static
site, in the folder and for the bucket that one row of the mapping file (\fBCREATE.csv\fR)
names. Pages are rendered from the \fB*.gohtml\fR templates of the project's
\fBtemplates\fR folder. It can check a project without writing anything (\fB\-check\fR),
preview the sites (\fB\-serve\fR) and upload them to S3\-compatible buckets
(\fB\-deploy\fR). The project folder is the one that holds \fBconfig.json\fR: beside the
executable, one level above it, the working directory or one level above that.
.SH OPTIONS
Options take one or two dashes, and \fB\-name value\fR or \fB\-name=value\fR. They must
come before any other argument.
ROFF
  # "  -name kind" then "    <TAB>help" per option.
  awk "$to_roff"'
    /^  -/ { sub(/^  /, ""); printf ".TP\n.B %s\n", roff($0); next }
    /^    \t/ { sub(/^    \t/, ""); print roff($0) }' <<<"$usage"
  printf '.SH CONFIGURATION\nThe keys of \\fBconfig.json\\fR, with what each means and what an absent key or zero means:\n'
  table "### config.json" | awk -F '\t' "$to_roff"'
    { printf ".TP\n.B %s\n%s", roff($1), roff($2); if ($3 != "") printf ". Absent or zero: %s", roff($3); print "" }'
  printf '.PP\nThe optional \\fBdeploy\\fR group:\n'
  table "## Deploying to buckets" | awk -F '\t' "$to_roff"'
    { printf ".TP\n.B %s\n%s. Absent: %s\n", roff($1), roff($2), roff($3) }'
  printf '.SH ENVIRONMENT\n.TP\n.B AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN\nThe credentials of \\fB\\-deploy\\fR; never read from \\fBconfig.json\\fR and never printed.\n'
  printf '.SH EXIT STATUS\n'
  table "## Exit status and messages" | awk -F '\t' "$to_roff"'{ printf ".TP\n.B %s\n%s\n", roff($1), roff($2) }'
  printf '.SH SEE ALSO\nThe README of the project, which this page is made from.\n'
} >"$out"
